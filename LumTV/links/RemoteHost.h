// The address of the remote-control service, asked of the site's web host
// ("/app/tvu/gethost"). Empty when the request fails, the reply is no JSON object
// or its "status" is not the integer 200; else the "data" text.
#pragma once
#include <string>

std::string GetRemoteHost();
