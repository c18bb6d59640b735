// Compiled once per edition; KELVO_EDITION_DIVX selects the DivX edition.
#include "shell/Edition.h"

#ifdef KELVO_EDITION_DIVX
const TEditionValues& Edition() { return EditionValuesOf(true); }
#else
const TEditionValues& Edition() { return EditionValuesOf(false); }
#endif
