#pragma once

#include "ServiceConfig.h"

namespace qvpsync {

class TServiceHttpServer;

// Adds to the service's HTTP front what people and their tools read about the group:
//   GET  /status                      the overview, one row per registered database
//   GET  /status/database?guid=GUID   one database: its transfers, requests and service log
//   GET  /status/login, POST /status/login (name, password)   the administrators' sign-in
//   POST /status/logout (csrf)        signs out
//   GET  /metrics                     the Prometheus text format
//   GET  /healthz                     200 while the store answers, else 503
// The pages and the metrics need an administrator's session cookie (the metrics also take HTTP
// Basic, for a scraper, or, with config.MetricsFromLoopback, loopback peers without a login);
// without one they show nothing. Sign-ins count against the failed-login throttle of the sync
// logins. Forms posted from another site are refused.
void AddStatusRoutes(TServiceHttpServer& http, const TServiceConfig& config);

}  // namespace qvpsync
