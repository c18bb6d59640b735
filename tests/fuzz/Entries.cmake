# The entry functions of the fuzz targets, for libFuzzer's programs and for the replay in the test suite.
# Included where kelvo_engine exists; the feed reader's entry needs Qt.
set(KELVO_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KELVO_REPO_DIR ${CMAKE_CURRENT_LIST_DIR}/../..)
add_library(kelvo_fuzz_entries STATIC
  ${KELVO_FUZZ_DIR}/FuzzSupport.cpp
  ${KELVO_FUZZ_DIR}/ProbeEntry.cpp
  ${KELVO_FUZZ_DIR}/ConvertEntry.cpp
  ${KELVO_FUZZ_DIR}/IniFileEntry.cpp
  ${KELVO_FUZZ_DIR}/SetOptionEntry.cpp
  ${KELVO_FUZZ_DIR}/CommandLineEntry.cpp
  ${KELVO_FUZZ_DIR}/PlayerEntry.cpp
  ${KELVO_REPO_DIR}/tools/kelvo-transcode/CommandLine.cpp
  ${KELVO_REPO_DIR}/tools/kelvo-transcode/ProfileCommandLine.cpp)
target_include_directories(kelvo_fuzz_entries PUBLIC ${KELVO_FUZZ_DIR} PRIVATE ${KELVO_REPO_DIR}/tools)
target_link_libraries(kelvo_fuzz_entries PUBLIC kelvo_engine)
if(TARGET Qt6::Xml)
  target_sources(kelvo_fuzz_entries PRIVATE ${KELVO_FUZZ_DIR}/FeedEntry.cpp ${KELVO_REPO_DIR}/app/aux/FeedDocument.cpp)
  target_include_directories(kelvo_fuzz_entries PRIVATE ${KELVO_REPO_DIR}/app)
  target_link_libraries(kelvo_fuzz_entries PUBLIC Qt6::Xml)
  target_compile_definitions(kelvo_fuzz_entries PUBLIC KELVO_FUZZ_FEED=1)
endif()
