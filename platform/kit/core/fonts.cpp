/*
 * Defines the shared font descriptors, Arial in sizes from 18 down to 9, and the constant pointers
 * through which other code reaches them.
 */
#include "platform/kit/core/types.h"

namespace {
CFontDesc very_big("Arial", 18);
CFontDesc big("Arial", 14);
CFontDesc normal("Arial", 12);
CFontDesc small("Arial", 11);
CFontDesc smaller("Arial", 10);
CFontDesc very_small("Arial", 9);
}  // namespace

const CFontRef kNormalFontVeryBig = &very_big;
const CFontRef kNormalFontBig = &big;
const CFontRef kNormalFont = &normal;
const CFontRef kNormalFontSmall = &small;
const CFontRef kNormalFontSmaller = &smaller;
const CFontRef kNormalFontVerySmall = &very_small;
