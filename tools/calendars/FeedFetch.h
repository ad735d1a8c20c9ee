// Calendar feeds over HTTP. The only file pair that includes libcurl: TLS with the system's
// certificates, redirects and time-outs are its work, and its codes become one line here.
#pragma once

#include <cstddef>
#include <string>

// Whether Location names a feed rather than a file: it begins with http://, https:// or
// webcal:// (in any case).
bool IsFeedUrl(const std::string& Location);

// Url as it may be shown: a password in it (http://user:secret@host/) as user:***@.
std::string ShownUrl(const std::string& Url);

struct TFeedLimits {
    long TimeoutSeconds = 30;                // for the whole transfer, redirects included
    size_t MaxBodyBytes = 20 * 1024 * 1024;  // after any content encoding is undone
};

// The body at Url, after following its redirects; webcal:// is read as https://. Raises
// EMondrelError with one line naming Url and the reason when the answer is not a 2xx status,
// the network fails, the time-out passes, the body grows past the limit or arrives cut off.
std::string FetchFeed(const std::string& Url, const TFeedLimits& Limits = {});
