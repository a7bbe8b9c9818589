// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Looking up a title's program chain in the IFO tables libdvdread read, shared by every reader of
// the tables so that each checks the same things before it walks them.

#include <dvdread/ifo_types.h>

namespace engine::dvd {

// The program chain numbered `pgcn` (one-based) in `pgcit`, or nullptr when the number is out of
// range or the chain lacks a program, a cell, its program map or its cell playback table.
const pgc_t* programChain(const pgcit_t* pgcit, unsigned pgcn);

} // namespace engine::dvd
