// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dvd/shared/program_chain.h"

namespace engine::dvd {

const pgc_t* programChain(const pgcit_t* pgcit, unsigned pgcn)
{
    // pgcn is one-based, so 0 and anything above nr_of_pgci_srp are refused before pgcn - 1
    // indexes the table.
    if (!pgcit || !pgcit->pgci_srp || pgcn == 0 || pgcn > pgcit->nr_of_pgci_srp)
        return nullptr;
    const pgc_t* pgc = pgcit->pgci_srp[pgcn - 1].pgc;
    if (!pgc || pgc->nr_of_programs == 0 || pgc->nr_of_cells == 0 || !pgc->program_map || !pgc->cell_playback)
        return nullptr;
    return pgc;
}

} // namespace engine::dvd
