#pragma once
// NNTP reply codes the session acts on (RFC 3977, RFC 4643 for AUTHINFO, RFC 2980 for XOVER).
namespace vostrel::nntp {

inline constexpr int kHelpFollows = 100;
inline constexpr int kCapabilitiesFollow = 101;
inline constexpr int kServerDate = 111;
inline constexpr int kPostingAllowed = 200;
inline constexpr int kPostingProhibited = 201;
inline constexpr int kClosing = 205;
inline constexpr int kCompressionActive = 206;  // RFC 8054
inline constexpr int kGroupSelected = 211;
inline constexpr int kListFollows = 215;
inline constexpr int kArticleFollows = 220;
inline constexpr int kHeadFollows = 221;
inline constexpr int kBodyFollows = 222;
inline constexpr int kArticleExists = 223;
inline constexpr int kOverviewFollows = 224;
inline constexpr int kNewNewsFollows = 230;
inline constexpr int kNewGroupsFollows = 231;
inline constexpr int kArticlePosted = 240;
inline constexpr int kAuthAccepted = 281;
inline constexpr int kSendArticle = 340;
inline constexpr int kPasswordRequired = 381;
inline constexpr int kContinueWithTls = 382;   // RFC 4642
inline constexpr int kServiceUnavailable = 400;
inline constexpr int kNoSuchGroup = 411;
inline constexpr int kNoArticleInRange = 420;
inline constexpr int kNoArticleWithNumber = 423;
inline constexpr int kNoArticleWithId = 430;
inline constexpr int kPostingFailed = 441;
inline constexpr int kAuthRequired = 480;
inline constexpr int kAuthRejected = 481;
inline constexpr int kAuthOutOfSequence = 482;
inline constexpr int kAccessDenied = 502;
inline constexpr int kNotSupported = 503;
inline constexpr int kTlsUnavailable = 580;    // RFC 4642

// The session's own code: the connection could not be re-established within its budget.
inline constexpr int kReconnectSpent = 9999;

// Statuses that start a multi-line reply.
constexpr bool isMultiLine(int status)
{
    switch (status) {
    case kHelpFollows: case kCapabilitiesFollow: case kListFollows: case kArticleFollows: case kHeadFollows:
    case kBodyFollows: case kOverviewFollows: case kNewNewsFollows: case kNewGroupsFollows:
        return true;
    default:
        return false;
    }
}

} // namespace vostrel::nntp
