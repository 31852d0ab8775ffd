#pragma once

namespace qvpsync {

// Every local date-time made or converted asks the C library for the local zone; with TZ unset
// the library then checks /etc/localtime on disk each time (a file-status call per timestamp
// read, the larger part of fetching a row). TZ=":/etc/localtime" names the same zone and lets the
// library keep what it read once. Sets that when TZ is unset and returns whether it did; a TZ
// already set stays. Call once at start-up, before other threads run (it changes the
// environment).
bool PinLocalTimeZone();

}  // namespace qvpsync
