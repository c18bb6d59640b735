/*
 * Lists, as X-macros, every library function the engine binds, one macro per library, each
 * applying its argument X to each name in turn. Lav.h expands them into extern pointer
 * declarations, and Lav.cpp into null-initialised definitions and into the TLavEntry vectors that
 * LavEntriesOf hands out in list order. One edit here therefore adds the pointer and its binding
 * together. A name must be declared by the headers Lav.h includes, because each pointer's type is
 * decltype(&::name); a name that is not declared fails to compile.
 */
#pragma once
// The entry points the engine binds, one list per library (X-macros over the function name).
// A function must be in its library's list before engine code can call it as lav::name.

#define LAV_AVUTIL_ENTRIES(X)                                                                         \
  X(avutil_version) X(av_version_info) X(av_log) X(av_vlog) X(av_log_set_callback)                     \
  X(av_log_set_level) X(av_log_get_level) X(av_log_default_callback) X(av_strerror) X(av_malloc)     \
  X(av_mallocz) X(av_free) X(av_freep) X(av_strdup) X(av_dict_get) X(av_dict_set) X(av_dict_free)    \
  X(av_dict_copy) X(av_dict_count) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref)              \
  X(av_frame_get_buffer) X(av_frame_make_writable) X(av_frame_copy_props) X(av_rescale)              \
  X(av_rescale_q) X(av_rescale_q_rnd) X(av_compare_ts) X(av_reduce) X(av_gcd) X(av_d2q)               \
  X(av_find_nearest_q_idx) X(av_get_pix_fmt) X(av_get_pix_fmt_name) X(av_pix_fmt_desc_get)           \
  X(av_get_sample_fmt) X(av_get_sample_fmt_name) X(av_get_bytes_per_sample)                          \
  X(av_samples_get_buffer_size) X(av_get_media_type_string) X(av_opt_set) X(av_opt_set_int)          \
  X(av_opt_set_dict) X(av_opt_get) X(av_opt_get_int) X(av_opt_find) X(av_opt_next)                 \
  X(av_channel_layout_default) X(av_channel_layout_copy) X(av_channel_layout_uninit)                  \
  X(av_channel_layout_describe)                                                                       \
  X(av_image_get_buffer_size) X(av_image_fill_arrays) X(av_image_copy_to_buffer)                     \
  X(av_audio_fifo_alloc) X(av_audio_fifo_free) X(av_audio_fifo_write) X(av_audio_fifo_read)          \
  X(av_audio_fifo_size) X(av_gettime) X(av_gettime_relative) X(av_usleep) X(av_parse_video_size)     \
  X(av_parse_video_rate) X(av_parse_time) X(av_get_pix_fmt_string) X(av_get_sample_fmt_string)       \
  X(av_pix_fmt_desc_next) X(av_pix_fmt_desc_get_id) X(av_frame_ref) X(av_frame_move_ref)             \
  X(av_channel_layout_compare) X(av_set_options_string) X(av_channel_layout_from_mask) X(av_opt_set_dict2) \
  X(av_dict_set_int) X(av_samples_copy) X(av_samples_set_silence) X(av_opt_child_next) \
  X(av_get_picture_type_char) \
  X(av_find_best_pix_fmt_of_2) X(av_buffer_alloc)

// Packet and bitstream-filter calls (av_packet_*, av_bsf_*) and av_dv_codec_profile2 sit in this
// list, so they are bound with the avcodec entries LavEntriesOf returns for TLibraryKey::avcodec.
// A name that appears in two lists defines lav::name twice and does not compile.
#define LAV_AVCODEC_ENTRIES(X)                                                                        \
  X(avcodec_version) X(avcodec_find_decoder) X(avcodec_find_decoder_by_name) X(avcodec_find_encoder) \
  X(avcodec_find_encoder_by_name) X(avcodec_alloc_context3) X(avcodec_free_context)                  \
  X(avcodec_parameters_alloc) X(avcodec_parameters_free) X(avcodec_parameters_copy)                  \
  X(avcodec_parameters_to_context) X(avcodec_parameters_from_context) X(avcodec_open2)               \
  X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_send_frame) X(avcodec_receive_packet)    \
  X(avcodec_flush_buffers) X(avcodec_get_name) X(avcodec_descriptor_get) X(avcodec_get_class)        \
  X(avcodec_string) X(avcodec_decode_subtitle2) X(avcodec_encode_subtitle) X(avsubtitle_free)        \
  X(av_codec_iterate) X(av_codec_is_encoder) X(av_codec_is_decoder) X(av_get_profile_name)           \
  X(av_get_bits_per_sample) X(av_packet_alloc) X(av_packet_free) X(av_packet_ref) X(av_packet_unref) \
  X(av_packet_rescale_ts) X(av_bsf_get_by_name) X(av_packet_move_ref) X(av_bsf_alloc) \
  X(av_bsf_init) X(av_bsf_send_packet) X(av_bsf_receive_packet) X(av_bsf_flush) \
  X(av_bsf_free) X(av_bsf_list_parse_str) X(av_packet_get_side_data) \
  X(av_dv_codec_profile2)

// Also holds the avio_* byte-stream calls, which engine code then reaches as lav::avio_open and so
// on, like every other entry.
#define LAV_AVFORMAT_ENTRIES(X)                                                                       \
  X(avformat_version) X(avformat_alloc_context) X(avformat_free_context) X(avformat_open_input)      \
  X(avformat_close_input) X(avformat_find_stream_info) X(avformat_alloc_output_context2)             \
  X(avformat_new_stream) X(avformat_write_header) X(avformat_get_class) X(av_find_input_format)      \
  X(av_guess_format) X(av_guess_codec) X(av_guess_frame_rate) X(av_guess_sample_aspect_ratio)        \
  X(av_probe_input_buffer2) X(av_find_best_stream) X(av_read_frame) X(av_read_pause) X(av_read_play)  \
  X(av_seek_frame) X(avformat_seek_file) X(av_interleaved_write_frame) X(av_write_trailer)           \
  X(av_muxer_iterate) X(av_demuxer_iterate) X(av_new_program) X(av_program_add_stream_index)         \
  X(avio_alloc_context) X(avio_context_free) X(avio_open) X(avio_closep) X(avio_size) X(avio_flush) X(avio_write)  \
  X(av_dump_format) X(av_filename_number_test) X(av_codec_get_tag2) X(av_codec_get_id)             \
  X(av_pkt_dump_log2) X(av_stream_new_side_data) X(av_stream_get_codec_timebase) X(avformat_query_codec)

// swr_set_compensation stretches or squeezes the output of the resampler inside an aresample filter.
// libswresample is libavfilter's own dependency, so the symbol resolves through libavfilter's handle.
#define LAV_AVFILTER_ENTRIES(X)                                                                       \
  X(avfilter_version) X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_free)         \
  X(avfilter_graph_create_filter) X(avfilter_graph_parse_ptr) X(avfilter_graph_config)               \
  X(avfilter_inout_alloc) X(avfilter_inout_free) X(avfilter_link) X(av_buffersrc_add_frame_flags)    \
  X(av_buffersink_get_frame) X(av_buffersink_get_frame_flags) X(av_buffersink_set_frame_size)        \
  X(av_buffersink_get_format) X(av_buffersink_get_w) X(av_buffersink_get_h)                          \
  X(av_buffersink_get_time_base) X(av_buffersink_get_sample_aspect_ratio)                            \
  X(avfilter_graph_set_auto_convert) X(swr_set_compensation)

// Besides context creation and whole-picture sws_scale, the list binds the slice calls
// (sws_frame_start through sws_receive_slice_alignment), so engine code may use either scaling
// path.
#define LAV_SWSCALE_ENTRIES(X)                                                                        \
  X(swscale_version) X(sws_getContext) X(sws_getCachedContext) X(sws_freeContext) X(sws_scale)       \
  X(sws_get_class) X(sws_alloc_context) X(sws_frame_start) X(sws_frame_end) X(sws_send_slice)           \
  X(sws_receive_slice) X(sws_receive_slice_alignment)

// Only the version query and device registration are bound from this library.
#define LAV_AVDEVICE_ENTRIES(X) X(avdevice_version) X(avdevice_register_all)

// The C run-time is linked into every binary already; its key stays in the library sets so that their
// byte values keep their meaning, and it binds nothing of its own.
#define LAV_LIBC_ENTRIES(X)

// Bound through the same decltype(&::name) pattern, so these names must be declared by SDL.h as
// included in Lav.h. The list covers start-up and shutdown, the error text, the version, and
// opening, pausing, locking and mixing an audio device.
#define LAV_SDL_ENTRIES(X)                                                                            \
  X(SDL_Init) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_Quit) X(SDL_GetError) X(SDL_GetVersion)\
  X(SDL_OpenAudioDevice) X(SDL_CloseAudioDevice) X(SDL_PauseAudioDevice) X(SDL_LockAudioDevice)      \
  X(SDL_UnlockAudioDevice) X(SDL_MixAudioFormat) X(SDL_GetCurrentAudioDriver)
