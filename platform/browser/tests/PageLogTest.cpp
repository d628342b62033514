// What a page's text becomes in a log line, and how many of its lines get there.
#include "guard/PageLog.h"

#include <gtest/gtest.h>

TEST(PageLog, AddressesInAPagesTextAreCutToTheirOrigin)
{
    const struct {
        const char* text;
        const char* logged;
        const char* why;
    } cases[] = {
        {"Refused to execute script from 'http://cdn.example:8080/a.png?sig=K' because",
         "Refused to execute script from 'http://cdn.example:8080' because", "a query value"},
        {"load https://h.example/k3y-K/x.js failed", "load https://h.example failed", "a key in the path"},
        {"at http://u:K@h.example/x#pass=K", "at http://h.example", "user, password and fragment"},
        {"ws://h.example?sid=K and wss://h.example:9/s", "ws://h.example and wss://h.example:9", "two addresses, sockets too"},
        {"blob:https://h.example/1-2-3", "blob:https://h.example", "an address inside another"},
        {"(http://h.example\\K) x", "(http://h.example x", "a backslash is a slash; a bracket cannot end an address"},
        {"no  address\there", "no address here", "blanks run together"},
        {"ratio 3://", "ratio 3://", "not an address: a scheme starts with a letter"},
        {"got https:\\/\\/h.example\\/x?sig=K", "got https://h.example", "JSON's escaped slashes read as slashes"},
        {"open https%3A%2F%2Fu%3AK%40h.example%2Fx", "open https://h.example", "percent escapes undone"},
        {"fetch a.example/x.js?sig=K now", "fetch a.example/x.js now", "a query without a scheme"},
        {"token=K&room=12 left", "token=***&room=12 left", "a secret's name keeps its value masked"},
        {"{\"access_token\": \"K K\", \"room\": 1}", "{\"access_token\": \"***\", \"room\": 1}", "a quoted value masked whole"},
        {"Authorization: Bearer K\nnext", "Authorization: *** next", "an authorisation's credentials, to its line's end"},
        {"go to javascript:send('K')", "go to javascript:", "nothing after a script address"},
        {"Uncaught TypeError: 50% of %1 done", "Uncaught TypeError: 50% of %1 done", "plain text stays"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageTextForLog(QString::fromUtf8(c.text), 200).toStdString(), c.logged) << c.why;
    EXPECT_EQ(PageTextForLog(std::wstring(L"见 http://h.example/?auth=K"), 200), L"见 http://h.example") << "wide text";
    EXPECT_EQ(PageTextForLog(QString(500, 'x'), 200).size(), 200) << "cut short";
}

// Page texts that carried a secret past the rule: in every form a page can write an
// address, a user part or a named value, the secret is gone from the logged text.
TEST(PageLog, NoFormOfASecretInAPagesTextSurvives)
{
    const struct {
        const char* text;
        const char* secret;
        const char* why;
    } cases[] = {
        {"GET a.example/x.js?sig=Q1secret failed", "Q1secret", "an address without a scheme"},
        {"connect user:Q2secret@db.example.com", "Q2secret", "a user part without a scheme"},
        {"load //cdn.example/x.js?key=Q3secret", "Q3secret", "an address starting with //"},
        {"{\"src\":\"https:\\/\\/cdn.example\\/a?sig=Q4secret\"}", "Q4secret", "JSON-escaped slashes"},
        {"\"https:\\u002F\\u002Fcdn.example\\u002Fa?sig=Q5secret\"", "Q5secret", "JSON \\u escapes"},
        {"next=https%3A%2F%2Fuser%3AQ6secret%40h.example%2F", "Q6secret", "a percent-encoded address with a password"},
        {"href javascript:fetch('/x?k=' + 'Q7secret')", "Q7secret", "a script address"},
        {"img data:text/plain,Q8secret is here", "Q8secret", "a data address"},
        {"at http:\\\\user:Q9secret@h.example\\x", "Q9secret", "backslashes for slashes, with a password"},
        {"at https:/user:Q10secret@h.example/x", "Q10secret", "one slash, with a password"},
        {"page /app/list;sid=Q11secret;x=1", "Q11secret", "a path parameter"},
        {"at https：//user:Q12secret@h.example", "Q12secret", "a full-width colon"},
        {"at https://h.example/x\t?sig=Q13secret", "Q13secret", "a tab inside an address"},
        {"sent token=Q14secret to the room", "Q14secret", "a named value outside any address"},
        {"at http://user:p'Q15secret@h.example/", "Q15secret", "a password holding a quote"},
        {"at http://user:p Q16secret@h.example/", "Q16secret", "a password holding a blank"},
        {"at http://user:p/Q17secret@h.example/", "Q17secret", "a password holding a slash"},
        {"{\"access_token\":\"Q18secret\"}", "Q18secret", "a JSON member whose name holds a secret's"},
        {"Authorization: Bearer Q19secret", "Q19secret", "an authorisation header"},
        {"https://h.example/a.png?X-Amz-Signature=Q20secret", "Q20secret", "a query value"},
        {"https://h.example/k3yQ21secret/x.js", "Q21secret", "a key in the path"},
        {"https://h.example/#access_token=Q22secret", "Q22secret", "a fragment"},
        {"X-Amz-Signature%3DQ23secret", "Q23secret", "a percent-encoded equals sign"},
        {"https%253A%252F%252Fh.example%252F%253Fsig%253DQ24secret", "Q24secret", "escaped twice"},
        {"path /room/chat/token/Q25secret", "Q25secret", "a token as a path segment"},
        {"session：Q26secret", "Q26secret", "a full-width colon after a secret's name"},
        {"mysql://root:Q27secret@10.0.0.1:3306/db", "Q27secret", "any scheme's password"},
        {"{\"password\": \"p w Q28secret\"}", "Q28secret", "a quoted password holding blanks"},
        {"wss://h.example:9?ticket=Q29secret", "Q29secret", "a socket's query"},
    };
    for (const auto& c : cases) {
        QString logged = PageTextForLog(QString::fromUtf8(c.text), 200);
        EXPECT_FALSE(logged.contains(QString::fromUtf8(c.secret))) << c.why << ": " << logged.toStdString();
    }
}

// Page lines with a secret of the usual shape (26 letters and digits) in forms no
// name gives away, and plain lines that only look named: what each line becomes,
// with the secret gone and the rest readable.
TEST(PageLog, SecretsGoByTheirShapeAndPlainValuesStay)
{
    const QString secret = QStringLiteral("k7Qx2mPz9RtB4vLw8NcY3hJd6F");
    const struct {
        QString text;
        const char* logged;
        const char* why;
    } cases[] = {
        {"got Bearer <s> from server", "got Bearer *** from server", "a bearer's credential without a name"},
        {"Cookie: a=1; remember_me=<s>", "Cookie: ***", "a cookie header, every value"},
        {"Authorization: Token token=\"<s>\"", "Authorization: ***", "an authorisation of any kind"},
        {"Digest username=\"a\", response=\"<s>\"", "Digest username=\"a\", response=\"***\"", "a digest's response"},
        {"got eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhIn0.<s> back", "got *** back", "a JSON web token alone"},
        {"{\"token\":\"ab\\\"<s>\"}", "{\"token\":\"***\"}", "an escaped quote inside the value"},
        {"to" + QString(QChar(0xAD)) + "ken=<s>", "token=***", "a soft hyphen inside the name"},
        {"to\\u00ADken=<s>", "token=***", "an escaped soft hyphen"},
        {"t" + QString(QChar(0x200B)) + "oken=<s> s" + QString(QChar(0xFEFF)) + "id=K", "token=*** sid=***",
         "zero-width characters"},
        {"token <s>", "token ***", "console.log('token', s)"},
        {"{\"our_stream_name\":\"room10001_<s>\"}", "{\"our_stream_name\":\"***\"}", "a name that says nothing"},
        {"token := <s>", "token := ***", "an assignment"},
        {"a.3f9a8c7d2b1e4f60.js and h264 1920x1080", "a.***.js and h264 1920x1080", "a hashed file name"},
        {"access_token=K apiKey: K session_id=K X-Amz-Signature=K sign=K",
         "access_token=*** apiKey: *** session_id=*** X-Amz-Signature=*** sign=***", "names by their parts"},
        {"Unexpected response code: 400", "Unexpected response code: 400", "a status"},
        {"status code: 500, otp: 4821, code: abc", "status code: 500, otp: ***, code: ***", "short numbers only"},
        {"decoder: h264 side: left author: John", "decoder: h264 side: left author: John", "names holding a secret's"},
        {"keyboard: true passed: 12", "keyboard: true passed: 12", "more of them"},
        {"Got data: 5 items, error code 7", "Got data: 5 items, error code 7", "a data: that is no address"},
        {"img data:image/png;base64,<s>", "img data:", "a data: address"},
        {"Bearer token expired, Basic Configuration, done", "Bearer token expired, Basic Configuration, done",
         "plain words after kinds"},
        {"Basic dXNlcjpwYXNz", "Basic ***", "a short credential after its kind"},
    };
    for (const auto& c : cases) {
        QString text = c.text;
        QString logged = PageTextForLog(text.replace(QLatin1String("<s>"), secret), 200);
        EXPECT_FALSE(logged.contains(secret)) << c.why << ": " << logged.toStdString();
        EXPECT_EQ(logged.toStdString(), c.logged) << c.why;
    }
    EXPECT_EQ(AddressForLog(QUrl("about:blank")).toStdString(), "about:blank");
    EXPECT_EQ(AddressForLog(QUrl("https://u:p@h.example:8/x?sig=K#a")).toStdString(), "https://h.example:8");
}

// Short secrets, which no shape gives away, named by compound names that hold a
// secret word inside them; names that only happen to hold one are masked too, but
// for the few plain names; plain values stay whatever names them.
TEST(PageLog, ANameHoldingASecretWordAnywhereHasItsValueMasked)
{
    const struct {
        const char* text;
        const char* logged;
        const char* secret;   // gone from the line; none where nothing is masked
        const char* why;
    } cases[] = {
        {"tokenid=Ab3dE", "tokenid=***", "Ab3dE", "a token's id"},
        {"secretid: s3Cr", "secretid: ***", "s3Cr", "a secret's id"},
        {"accesskeyid=AKIA12 sent", "accesskeyid=*** sent", "AKIA12", "a key inside the name"},
        {"passwordhash=5f4dcc", "passwordhash=***", "5f4dcc", "a password's hash"},
        {"{\"authheader\": \"Zx9q\"}", "{\"authheader\": \"***\"}", "Zx9q", "a quoted name"},
        {"keyid=k1, room=12", "keyid=***, room=12", "k1", "two characters"},
        {"secretvalue=hunter2", "secretvalue=***", "hunter2", "a secret's value"},
        {"keystore=ks-pw", "keystore=***", "ks-pw", "a key store"},
        {"sigv4=abcd", "sigv4=***", "abcd", "a signature with its version"},
        {"authheader=Bearer q7", "authheader=***", "q7", "a header's value with its scheme"},
        {"SessionKeyId: Hq2", "SessionKeyId: ***", "Hq2", "capitals"},
        {"monkey: banana", "monkey: ***", "banana", "a name holding key by chance"},
        {"design: flat", "design: ***", "flat", "sig by chance"},
        {"zipcode: 90210", "zipcode: ***", "90210", "code by chance, five digits"},
        {"side_key=rt5", "side_key=***", "rt5", "a plain name's part beside a secret one"},
        {"tokenid=12 keyid: true secretid: null code: 400", "tokenid=12 keyid: true secretid: null code: 400", nullptr,
         "short numbers and truth values"},
        {"decoder: h264 videoCodec: vp9 side: left author: John sides: 2",
         "decoder: h264 videoCodec: vp9 side: left author: John sides: 2", nullptr, "the plain names"},
    };
    for (const auto& c : cases) {
        QString logged = PageTextForLog(QString::fromUtf8(c.text), 200);
        EXPECT_EQ(logged.toStdString(), c.logged) << c.why;
        if (c.secret) {
            EXPECT_FALSE(logged.contains(QString::fromUtf8(c.secret))) << c.why;
        }
    }
}

// A text too long to search whole is cut first; an address the cut runs through
// keeps its scheme only (its user part might have been cut in two).
TEST(PageLog, AnAddressAtTheCutOfAHugeTextKeepsNothingButItsScheme)
{
    for (int before : {0, 1, 100}) {
        QString text = QString(16384 - 20 - before, 'x') + " http://user:K" + QString(200000, 'K') + "@h.example/";
        QString logged = PageTextForLog(text, 1 << 20);
        EXPECT_FALSE(logged.contains('K')) << before;
        EXPECT_TRUE(logged.endsWith("http://")) << before;
    }
}

TEST(PageLog, ABudgetLetsItsLinesThroughAndCountsTheRest)
{
    CLineBudget budget(3, 60000);
    int leftOut = -1, taken = 0;
    for (int i = 0; i < 1000; ++i) taken += budget.Take(leftOut);
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(leftOut, 0) << "none left out before the three";
    CLineBudget stretch(2, 1);   // a stretch of 1 ms: the next stretch comes soon
    ASSERT_TRUE(stretch.Take(leftOut));
    ASSERT_TRUE(stretch.Take(leftOut));
    int refused = 0;
    while (!stretch.Take(leftOut)) ++refused;
    EXPECT_EQ(leftOut, refused) << "the count of those left out comes with the next line";
}

// A console line joins its arguments with a blank ("console.log('password', pw)"), a
// password may hold blanks, and a name may carry its secret word behind a sign: each
// form has its secret masked, while prose and short numbers after a name stay.
TEST(PageLog, ConsoleArgumentsPhrasesAndFormTokensHaveTheirSecretsMasked)
{
    const struct {
        const char* text;
        const char* logged;
        const char* why;
    } cases[] = {
        {"password hunter2", "password ***", "a console line's name and value"},
        {"token 8f3a9c2e1b7d", "token ***", "a token after its name and a blank"},
        {"login password hunter2, token 8f3a9c2e1b7d done", "login password ***, token *** done", "two of them"},
        {"{\"_csrf\":\"Zq8-xT\"}", "{\"_csrf\":\"***\"}", "a form's request token"},
        {"_xsrf=Zq8-xT&room=12", "_xsrf=***&room=12", "the other spelling"},
        {"password=my pass phrase", "password=***", "a pass phrase with blanks"},
        {"pwd: my pass phrase, room=12 user=ann", "pwd: ***, room=12 user=ann", "a phrase ends at a separator"},
        {"password=my pass phrase user=ann", "password=*** user=ann", "a phrase ends at the next field"},
        {"Bearer token expired, password not remembered", "Bearer token expired, password not remembered",
         "prose after a name"},
        {"error code 7, key 12 of 13, token true", "error code 7, key 12 of 13, token true", "short numbers, truth values"},
        {"passed: 12 of 13 tests", "passed: 12 of 13 tests", "a name holding pass is no phrase"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageTextForLog(QString::fromUtf8(c.text), 200).toStdString(), c.logged) << c.why;
}

// A value after a secret's name is masked whatever its words, in every form a console
// line gives it (an argument, quoted or not, a sentence, a call), in English and in
// Chinese; one that reads as a status or as prose is kept, and so is the text after it.
TEST(PageLog, AValueAfterASecretsNameIsMaskedUnlessItReadsAsAStatusOrProse)
{
    const struct {
        const char* text;
        const char* logged;
        const char* why;
    } cases[] = {
        {"password letmein", "password ***", "a password of letters only"},
        {"password hunter", "password ***", "a dictionary word"},
        {"token abcdefghijklmnop", "token ***", "a token of lower-case letters"},
        {"password is hunter2", "password is ***", "the value after \"is\""},
        {"the password for ann is Tr0ub4dor", "the password for ann is ***", "whose it is, then the value"},
        {"auth Bearer abc.def.ghi", "auth ***", "a credential after its kind"},
        {"setPassword(\"s3cr3t\")", "setPassword(\"***\")", "a call's argument"},
        {"getToken(abc123) failed", "getToken(***) failed", "an unquoted argument"},
        {"password hunter2", "password ***", "a value with a digit"},
        {"apiKey: abcdef", "apiKey: ***", "a field's value"},
        {"pass letmein, tokens abcdef", "pass ***, tokens ***", "a short name, a plural"},
        {"passed all tests", "passed all tests", "prose after a name that only holds a secret word"},
        {"auth OK", "auth OK", "a status"},
        {"Error code ERR_CONNECTION_REFUSED", "Error code ERR_CONNECTION_REFUSED", "an error's code"},
        {"load failed: net::ERR_CERT_DATE_INVALID", "load failed: net::ERR_CERT_DATE_INVALID", "a network error"},
        {"token expired, password not set", "token expired, password not set", "states of a secret"},
        {"session started, token refreshed", "session started, token refreshed", "events of a secret"},
        {"password is required. token: invalid", "password is required. token: invalid", "more states"},
        {"auth failed: 401, session: true, token=", "auth failed: 401, session: true, token=",
         "a code, a truth value, nothing"},
        {"auth OK.", "auth OK.", "a status ending a sentence"},
        {"password=abc then the user clicked save", "password=*** then the user clicked save",
         "the text after the value stays"},
        {"password=my pass phrase user=ann", "password=*** user=ann", "a pass phrase still goes whole"},
        {"password \"hunter2\"", "password \"***\"", "a quoted value after a blank"},
        {"password 'hunter2'", "password '***'", "single quotes"},
        {"token 'abc123', sent", "token '***', sent", "a quoted token, the text after it kept"},
        {"secret is 'hunter2'", "secret is '***'", "a quoted value after \"is\""},
        {"new password \"p@ss w0rd\"", "new password \"***\"", "a quoted value holding a blank"},
        {"password is: hunter2", "password is: ***", "after \"is:\""},
        {"密码: hunter2", "密码: ***", "a Chinese field name"},
        {"密码：Tr0ub4dor&3", "密码:***", "a full-width colon; a sign inside the value"},
        {"口令：芝麻开门", "口令:***", "a pass phrase in Chinese"},
        {"令牌=ab12cd34ef", "令牌=***", "a token's Chinese name"},
        {"验证码 482913", "验证码 ***", "a verification code after a blank"},
        {"请输入登录密码: hunter2", "请输入登录密码: ***", "a Chinese name ends with what it names"},
        {"短信验证码：482913，五分钟内有效", "短信验证码:***,五分钟内有效", "the text after the code kept"},
        {"session token abc123xyz", "session token ***", "two names, then the value"},
        {"auth Basic letmeinplease", "auth ***", "a credential of letters after its kind"},
        {"口令 芝麻 开门", "口令 ***", "Chinese runs its words together: a blank is no sentence going on"},
        {"key frame interval 2", "key frame interval 2", "prose after a name: more words follow"},
        {"password strength: weak", "password strength: weak", "a field of its own after a name"},
        {"key interval 2", "key interval 2", "the same, shorter"},
        {"Password must be at least 8 characters", "Password must be at least 8 characters", "a rule for passwords"},
        {"Password is at least 8 characters long", "Password is at least 8 characters long", "prose after \"is\""},
        {"The session token changed", "The session token changed", "a secret's name after another"},
        {"Token refresh scheduled in 300 s", "Token refresh scheduled in 300 s", "a plan"},
        {"Press any key to continue", "Press any key to continue", "a key of the keyboard"},
        {"auth module loaded in 12 ms", "auth module loaded in 12 ms", "a module's name"},
        {"code splitting enabled for the chat", "code splitting enabled for the chat", "a build's word"},
        {"Your session has expired, please log in", "Your session has expired, please log in", "a sentence"},
        {"密码错误：请重试", "密码错误:请重试", "a Chinese name naming the error, not the password"},
        {"密码长度至少8位", "密码长度至少8位", "a rule in Chinese"},
        {"验证码已发送至 138****0000", "验证码已发送至 138****0000", "a code sent, no code"},
        {"密码是 hunter2", "密码是 ***", "a Chinese name, then 是 (is), then the value"},
        {"验证码是 482913", "验证码是 ***", "a code after 是"},
        {"登录密码是：Tr0ub4dor", "登录密码是:***", "是 and a full-width colon"},
        {"初始密码为 abc12345", "初始密码为 ***", "为 (is) joins them too"},
        {"密码是否正确", "密码是否正确", "是否 asks whether: no value"},
        {"pin: 4821", "pin: ***", "a PIN's short name"},
        {"user_pin=4821 PIN 902114", "user_pin=*** PIN ***", "a PIN as a part of a name, and after a blank"},
        {"ping: 4821 ms, spinner: 2000, shipping: 12345", "ping: 4821 ms, spinner: 2000, shipping: 12345",
         "pin inside a word names nothing"},
        {"the key to success is patience", "the key to success is patience", "a saying: words between the name and is"},
        {"the password for ann is letmein", "the password for ann is ***", "a password's value may be any word"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageTextForLog(QString::fromUtf8(c.text), 200).toStdString(), c.logged) << c.why;
}
