/*
 * Turns a title's width into its scroll time: 100.3 pixels give 3262.6, so 3263 ms.
 */
#include "marquee.h"

#include <cmath>

int Marquee::period(qreal textWidth) { return static_cast<int>(std::lround((textWidth + gap) * millisecondsPerPixel)); }
