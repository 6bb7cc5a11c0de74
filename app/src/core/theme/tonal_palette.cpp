/*
 * Turns a tone into a colour for one fixed hue and chroma, solving again on each call.
 */
#include "core/theme/tonal_palette.h"

#include "core/theme/hct_solver.h"

namespace ostrel {

QRgb TonalPalette::tone(double tone) const
{
    return HctSolver::solveToArgb(m_hue, m_chroma, tone);
}

} // namespace ostrel
