// Calendar feeds over HTTP. The only file pair that includes libcurl: TLS with the system's
// certificates, redirects and time-outs are its work, and its codes become one line here.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Whether Location names a feed rather than a file: it begins with http://, https:// or
// webcal:// (in any case).
bool IsFeedUrl(const std::string& Location);

// Url as it may be shown: a password in it (http://user:secret@host/) as user:***@.
std::string ShownUrl(const std::string& Url);

struct TFeedLimits {
    long TimeoutSeconds = 30;                // for the whole transfer, redirects included
    size_t MaxBodyBytes = 20 * 1024 * 1024;  // after any content encoding is undone
};

// A feed's sign-in (Basic or Digest, whichever the server asks for); no User: none is sent.
struct TFeedAccount {
    std::string User;
    std::string Password;
};

// The body at Url, after following its redirects (credentials go to Url's host only); webcal://
// is read as https://. A body the server declares ISO-8859-1, -15 or Windows-1252 comes as
// UTF-8 (CalendarTextFromCharset). Raises EMondrelError with one line naming Url and the reason
// when the answer is not a 2xx status, the network fails, the time-out passes, the body grows past
// the limit or arrives cut off.
std::string FetchFeed(const std::string& Url, const TFeedLimits& Limits = {},
                      const TFeedAccount& Account = {});

// Url split into the address without user and password, and those (decoded).
struct TUrlAccount {
    std::string Url;
    TFeedAccount Account;
    bool HasPassword = false;
};
TUrlAccount SplitUrlAccount(const std::string& Url);

// One request of a WebDAV client: any method, headers, a body and credentials (Basic or Digest,
// whichever the server asks for). Redirects are followed only within the host of Url.
struct THttpRequest {
    std::string Method = "GET";
    std::string Url;
    std::vector<std::string> Headers;  // "Name: value"
    std::string Body;
    std::string User;  // none: no credentials are sent
    std::string Password;
};

struct THttpAnswer {
    long Status = 0;
    std::string Body;
    // Names in lower case, the last of each; ":status" holds the status line.
    std::map<std::string, std::string> Headers;
    std::string Url;  // where the answer came from, after redirects
};

enum class THttpAuth { Any, Basic, Digest };

// A series of requests over one connection (and one Digest nonce). Send answers every status;
// it raises EMondrelError with one line naming the URL (credentials never shown) when the
// network fails, the time-out passes, the body grows past the limit or a redirect leads to
// another host.
class THttpSession {
  public:
    explicit THttpSession(const TFeedLimits& Limits = {}, THttpAuth Auth = THttpAuth::Any);
    ~THttpSession();
    THttpSession(const THttpSession&) = delete;
    THttpSession& operator=(const THttpSession&) = delete;

    THttpAnswer Send(const THttpRequest& Request);
    // The scheme the server took credentials with so far (Any before any were asked for).
    THttpAuth AuthUsed() const { return FAuthUsed; }
    // Requests sent, redirects and authentication round trips included.
    int Requests() const { return FRequests; }

  private:
    void* FHandle = nullptr;
    TFeedLimits FLimits;
    THttpAuth FAuth;
    THttpAuth FAuthUsed = THttpAuth::Any;
    int FRequests = 0;
};

// The URL with any user and password in it written as user:***@.
std::string HiddenCredentials(const std::string& Url);
// Ref resolved against Base (a path, or a full URL).
std::string ResolveUrl(const std::string& Base, const std::string& Ref);
// The scheme, host and port of Url, in lower case: "http://127.0.0.1:5232".
std::string UrlOrigin(const std::string& Url);
