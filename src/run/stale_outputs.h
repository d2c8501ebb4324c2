// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_RUN_STALE_OUTPUTS_H_
#define KROVEVE_RUN_STALE_OUTPUTS_H_

#include <string>
#include <vector>

// "N files left of an earlier tree (tables 1 and 4)" for the output files
// `names` that a run removed or would remove; the tables are those of the
// names' KRO!<table>.<nnn> form, a KRO!TBLE in another letter case named as
// itself.
std::string DescribeStaleOutputs(const std::vector<std::string>& names);

#endif  // KROVEVE_RUN_STALE_OUTPUTS_H_
