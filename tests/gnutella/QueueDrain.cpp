#include "QueueDrain.h"

#include "core/Branches.h"
#include "gnutella/GnuMessage.h"
#include "gnutella/GnuMessageLst.h"

#include <memory>

namespace {
// Made before any test runs, so that the first descriptor already finds its queue.
const bool QueueReady = [] {
    if (!Branches.gnuMessages) Branches.gnuMessages = new tGnuMessageLst;
    return true;
}();
} // namespace

std::vector<std::string> TakeEnqueuedDescriptors() {
    if (!Branches.gnuMessages) Branches.gnuMessages = new tGnuMessageLst;
    std::vector<std::string> taken;
    while (TData* first = Branches.gnuMessages->ExtractFirst()) {
        const std::unique_ptr<TData> message(first);
        taken.emplace_back(static_cast<tGnuMessage*>(first)->Bytes());
    }
    return taken;
}
