#pragma once
// Articles written to break out of the HTML view: scripts, event handlers, remote and local
// references of every kind, refresh, base, frames, objects, styles. Shared by the view tests.

namespace vostrel::test {

inline const char *const kArticlesHostiles[] = {
    // plain text: escaped, links and addresses cannot add attributes or run
    "Content-Type: text/plain; charset=utf-8\r\n\r\n"
    "<script>window.__pwned=1;document.title='pwned'</script>\r\n"
    "<http://x.example/\"onmouseover=\"window.__pwned=1\"x=\">\r\n"
    "x\" onmouseover=\"window.__pwned=1\"@example.com\r\n"
    "javascript://%0awindow.__pwned=1 data://text/html,<script>x</script>\r\n"
    "IMG_BEGIN_666../secret.pngIMG_END_666\r\n"
    "ELSE_BEGIN_666x\" onclick=\"window.__pwned=1ELSE_TMP_666aELSE_END_666\r\n",
    // HTML body
    "Content-Type: text/html; charset=utf-8\r\n\r\n"
    "<html><head><base href=\"http://127.0.0.1:9/\"><BASE href=\"file:///\">"
    "<meta http-equiv=\"refresh\" content=\"0;url=http://127.0.0.1:9/refresh\">"
    "<script>window.__pwned=1;document.title='pwned';fetch('http://127.0.0.1:9/fetch')</script>"
    "<link rel=\"stylesheet\" href=\"http://127.0.0.1:9/s.css\"></head>"
    "<body onload=\"window.__pwned=1\"><img src=x onerror=\"window.__pwned=1\">"
    "<img src=\"../secret.png\"><img src=\"http://127.0.0.1:9/i.png\"><img src=\"file:///etc/hostname\">"
    "<a href=\"javascript:window.__pwned=1\">j</a><a href=\"data:text/html,<script>x</script>\">d</a>"
    "<svg><script>window.__pwned=1</script><animate onbegin=\"window.__pwned=1\"/></svg>"
    "<iframe src=\"http://127.0.0.1:9/f\"></iframe><iframe srcdoc=\"<script>parent.__pwned=1</script>\"></iframe>"
    "<object data=\"http://127.0.0.1:9/o\"></object><embed src=\"../secret.png\">"
    "<div style=\"background:url(http://127.0.0.1:9/bg.png)\">x</div>"
    "<style>body{background:url('../secret.png')} @import url(http://127.0.0.1:9/i.css);</style>"
    "<form action=\"http://127.0.0.1:9/f\"><input type=image src=\"http://127.0.0.1:9/in.png\"></form>"
    "<video poster=\"http://127.0.0.1:9/p.png\"></video><audio src=\"../secret.wav\" autoplay></audio>"
    "<!-- --!><script>window.__pwned=1</script>"
    "<img src=\"x.png\"/onerror=\"window.__pwned=1\"><p title=\"</p><script>window.__pwned=1</script>\">t</p>"
    "</body></html>\r\n",
};

} // namespace vostrel::test
