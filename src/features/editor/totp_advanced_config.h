#pragma once

#include "core/models/totp_algorithm.h"

// The code settings the advanced settings dialog hands back to the record editor.
struct TotpAdvancedConfig
{
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;
    // 6 or 8.
    int digits = 6;
    // 10..120 seconds.
    int period = 30;
};
