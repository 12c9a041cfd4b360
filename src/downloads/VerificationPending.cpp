// Until piece verification joins the build: an ended probe or verification fetch only
// removes its temporary file, so untested sources stay untested and unconfirmed pieces wait.
// Delete this file when the comparisons arrive.
#include "downloads/DownloadLinks.h"
#include "platform/Files.h"

void CompareProbe(const EndedBlockFetch& fetch) {
    DeleteFile(fetch.tempFile);
}

void CompareVerification(const EndedBlockFetch& fetch) {
    DeleteFile(fetch.tempFile);
}
