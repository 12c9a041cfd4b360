/*
 * Appends each request to a shared recorder and returns its preset answer.
 */
#include "OpenFetchRecorder.h"

OpenFetchRecorder RecordedFetches;

bool OpenFetch(const FetchRequest& request) {
    RecordedFetches.requests.push_back(request);
    return RecordedFetches.answer;
}
