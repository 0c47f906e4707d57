// The client of the maker's service: the encrypted exchange, on top of the
// plain exchanges, the envelopes and the per-run service key.
#pragma once

#include <string>

#include "app/result.h"
#include "service/envelope.h"
#include "service/key_cache.h"
#include "service/service_call.h"
#include "service/service_exchange.h"

// The encrypted exchange: posts body (normally from getPackageString) and
// returns the decrypted reply, or the reply's status as decimal text when it
// carries no data or a status other than 200. Fails when the request cannot be
// sent, the reply is not an envelope or its payload does not decrypt.
Result<std::string> url_request(const std::string& path, const std::string& body,
                                const ServiceCall& call = ServiceCall());
