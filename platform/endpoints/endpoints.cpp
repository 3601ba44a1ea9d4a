/*
 * Range check for level setters: NaN and infinities fail, and both bounds are inclusive.
 */
#include "endpoints.h"

#include <cmath>

namespace tonquill::endpoints {

Result CheckLevel(float db, float minimumDb, float maximumDb)
{
    if (!std::isfinite(db) || db < minimumDb || db > maximumDb)
        return InvalidArgument;
    return Ok;
}

} // namespace tonquill::endpoints
