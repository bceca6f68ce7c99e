// The face of the tool's text where the system's dialog font is missing.
#pragma once

// On Windows Qt asks for the system's dialog font, a family Wine lacks, and
// then falls back to a serif face: the first sans-serif face present is set
// instead (Windows' own, or under Wine the Linux system's). Elsewhere the
// platform's choice stands. Called once the application object exists.
void use_sans_serif_face();
