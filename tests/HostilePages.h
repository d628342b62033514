// Web pages that try to take the program showing them, for the tests of the engine's
// web pages and of the whole program.
#pragma once
#include <string>

namespace hostile_pages {

// Answers a confirm and a prompt, turns to the colour when they came back refused
// and empty (blue otherwise), then asks alert, confirm and prompt again and again.
inline std::string DialogsPage(const char* answeredColour)
{
    return std::string("<html><body style='margin:0;background:#ff0000'><script>"
                       "const yes = confirm('confirm?'); const text = prompt('prompt?', 'default');"
                       "document.body.style.background = yes === false && text === '' ? '") +
           answeredColour +
           "' : '#0000ff';"
           "function ask() { for (let i = 0; i < 20; ++i) { alert('alert ' + i); confirm('again'); prompt('again'); }"
           "  setTimeout(ask, 0); }"
           "setTimeout(ask, 100);</script></body></html>";
}

// What fills a renderer outside the script heap, about 200 MB a second when run
// every 20 ms: array buffers, canvases, document nodes.
const char kFillBuffers[] =
    "for (let i = 0; i < 2; ++i) { const b = new ArrayBuffer(2 << 20); new Uint8Array(b).fill(1); keep.push(b); }";
const char kFillCanvases[] =
    "const c = document.createElement('canvas'); c.width = 1024; c.height = 1024;"
    "const g = c.getContext('2d'); g.fillStyle = '#123456'; g.fillRect(0, 0, 1024, 1024); keep.push(c);";
const char kFillNodes[] =
    "const holder = document.getElementById('keep');"
    "for (let i = 0; i < 4000; ++i) { const d = document.createElement('div'); d.className = 'n' + i;"
    "  d.textContent = 'node ' + i + ' of a page that fills its document'; holder.appendChild(d); }";

// A page of one colour that runs fill every 20 ms once it has been drawn.
inline std::string FillingPage(const char* colour, const char* fill)
{
    return std::string("<html><body style='margin:0;background:") + colour + "'><div id=keep hidden></div><script>"
           "let keep = []; requestAnimationFrame(() => requestAnimationFrame(() => setInterval(() => {" + fill +
           "}, 20)));</script></body></html>";
}

} // namespace hostile_pages
