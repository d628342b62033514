// The push address as a libobs service of the engine's own: the RTMP output reads
// the server and the stream key from it. (The service list plug-in is not loaded:
// it fetches its list from the internet.)
#pragma once
#include <obs.hpp>
#include <string>

// A service for "rtmp://host[:port]/app" and the stream key; null on failure.
// The wrapper holds the one reference.
OBSServiceAutoRelease CreatePushService(const std::string& server, const std::string& key);
