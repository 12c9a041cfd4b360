#pragma once
// Our standing queries go to each peer once per text and half hour. Sending the same text
// again sooner gains nothing: responders drop a text they answered lately (servents drop
// a repeat from the same leaf for about 1,700 seconds), so repeats only cost bandwidth and
// standing with the peer.
#include <string>

// Days.
constexpr double QueryRepeatPause = 30.0 / (24 * 60);

// A new query with the text to every connected peer that has not been sent the same text
// by us within QueryRepeatPause; a peer connected since then gets it now. Returns how many
// peers were sent it.
int SendQueryUnrepeated(const std::string& text);
