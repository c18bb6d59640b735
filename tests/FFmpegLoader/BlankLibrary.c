/* A well-formed shared object that exports none of the media libraries' entry points. */
int kelvo_blank_library_marker(void) { return 42; }
