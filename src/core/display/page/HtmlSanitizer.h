#pragma once
// Makes an article's HTML body safe to show: the body is re-tokenised the way a browser reads it
// and written back in a canonical form, keeping only what cannot run script or load anything from
// outside the page's folder. Script and embedding elements go (with their content where a browser
// would take it as raw text), event handlers go, link targets keep only schemes the view may open,
// every other reference must be a plain relative path inside the page's folder, and comments,
// doctype, base, every meta element (refresh, charset: the page declares its own) and every link
// element (a linked sheet would be an attachment written beside the page, never cleaned) are
// dropped. Style attributes are checked as the browser reads them, character references decoded.
// Pure function.
#include <QString>

namespace vostrel {

class THtmlSanitizer {
public:
    // remotePictures: the user let this article show its pictures from the network (http, https
    // sources of img only); everything else stays local.
    static QString clean(QStringView html, bool remotePictures = false);

    // A relative reference that stays inside the page's folder (no scheme, no root, no "..").
    static bool isLocalReference(QStringView url);
    // An absolute http or https URL with a host.
    static bool isRemotePicture(QStringView url);
    // A link target an article may carry: an allowed scheme, an anchor or a local reference.
    static bool isAllowedLink(QStringView url);
    // CSS with every url() pointing inside the page's folder and nothing that runs or imports;
    // unsafe url() become "none"; nullopt-like empty result with ok=false when the text must go,
    // as when a string given to image-set() or another function that takes a URL is not local.
    static QString cleanCss(QStringView css, bool &ok);
};

} // namespace vostrel
