// The parameter table: what the host sees of each of the 41 parameters.
#pragma once

// Full name string ("ReverbMix1"); the host is given its first 8 characters.
// Null outside 0..40.
const char* parameter_name(int index);
// Unit label ("dB", "ms", ...); null outside 0..40.
const char* parameter_label(int index);
