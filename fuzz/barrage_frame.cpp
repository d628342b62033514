// The room-event frames the barrage tool reads, taken apart as its chat client
// does and composed into the lines its windows show. Texts from the frame are
// escaped: a tag the frame carries never reaches a line as a tag.
#include "FuzzSupport.h"
#include "BarrageGlobals.h"
#include "MsgCompose.h"
#include "MsgParser.h"

#include <QTime>

namespace {

void CheckLine(const Msg& msg, const DisplaySettings& settings)
{
    const QString line = MakeViewLine(msg, settings);
    for (const QString* text : {&msg.head, &msg.body, &line})
        if (text->contains("<fz", Qt::CaseInsensitive))
            fuzz::Fail("a tag from the frame reached a line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    DisplaySettings settings;
    settings.transparent = data[0] % 11;
    settings.shield = data[0] / 11 % 4;
    settings.color = QColor::fromRgb(data[1] * 0x10101u);
    static const char* const kSizes[] = {"12px", "14px", "16px", "20px"};
    settings.fontSize = kSizes[data[1] % 4];
    QString frame = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), (int)size - 2);

    MsgParser parser;
    QByteArray json = parser.extractJson(frame);
    stViewerInfo viewer;
    viewer.clientType = parser.getValue(json, "clienttype");
    viewer.managerLevel = parser.getValue(json, "manager_level");
    viewer.richLevel = parser.getValue(json, "richlevel");
    viewer.json = json;
    QTime time(12, 34, 56);
    QString fromUser = PercentDecode(parser.getValue(json, "fromUser"));
    QString userName = PercentDecode(parser.getValue(json, "username"));
    CheckLine(ComposeChatLine(viewer, fromUser, PercentDecode(parser.getValue(json, "msg")), time), settings);
    CheckLine(ComposeEnterNotice(viewer, userName, time), settings);
    CheckLine(ComposeLeaveNotice(viewer.richLevel, userName), settings);
    CheckLine(ComposeGiftLine(fromUser, parser.getValue(json, "giftid"), parser.getValue(json, "giftcount"),
                              parser.getValue(json, "giftname"), QString()),
              settings);
    CheckLine(ComposeAttention(parser.getValue(json, "msg")), settings);
    ComposeOnlineCount(parser.getValue(json, "count"));   // plain text for a label
    parser.contains(frame, "send gift big");
    return 0;
}
