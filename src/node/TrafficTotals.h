#pragma once
// What the network status is computed from: the traffic samples of the last 24 hours
// and the bytes uploaded from the library.
#include "web/NetworkStatus.h"

TrafficTotals CollectTrafficTotals();
