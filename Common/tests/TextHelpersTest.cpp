/*
 * Pins down what the text helpers return: conversion between wide text and UTF-8, URL coding,
 * replacing, splitting, bounded copying, IPv4 literals and the masking of secrets. Table-driven
 * tests run one call per row and print the row's input or reason when it fails. The masking tests
 * share state: a value given to AddSecretValue is looked for by later MaskSecrets and
 * MaskSecretsAndCut calls, and no test takes it back. A newly registered value must therefore not
 * occur in a text that another test expects unchanged. The wide literals above U+FFFF need a
 * wchar_t of more than 16 bits.
 */
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

using namespace std::string_literals;

TEST(TextConversion, RoundTripsEveryPlane)
{
    // ASCII, two-, three- and four-byte forms.
    const std::wstring wide = L"a\u00e9\u4e2d\u6587\U0001F600z";
    // The six characters take 1, 2, 3, 3, 4 and 1 bytes, 14 in all, so a length counted in the
    // wrong unit shows up in the explicit-length calls below.
    const std::string utf8 = "a\xc3\xa9\xe4\xb8\xad\xe6\x96\x87\xf0\x9f\x98\x80z";
    EXPECT_EQ(utf8, WideToUtf8(wide));
    EXPECT_EQ(wide, Utf8ToWide(utf8));
    // The "Ansi" functions are held to the same UTF-8 bytes as the Utf8 ones, so switching them to
    // a locale's code page would fail here.
    EXPECT_EQ(utf8, WideToAnsi(wide.c_str(), (int)wide.size()));
    EXPECT_EQ(wide, AnsiToWide(utf8.c_str(), (int)utf8.size()));
    EXPECT_EQ(utf8, Utf8ToAnsi(utf8.c_str(), (int)utf8.size()));
}

TEST(TextConversion, MinusOneKeepsTheTerminatingNul)
{
    // A length of -1 means "up to and including the terminator": two letters give a string of size
    // 3. Code that appends such a result to other text carries the NUL along.
    std::string narrow = WideToUtf8(L"ab", -1);
    EXPECT_EQ("ab\0"s, narrow);
    EXPECT_EQ(3u, narrow.size());

    // Three bytes make one wide character, and the terminator makes the second.
    std::wstring wide = Utf8ToWide("\xe4\xb8\xad", -1);
    EXPECT_EQ(L"\u4e2d\0"s, wide);
    EXPECT_EQ(2u, wide.size());

    EXPECT_EQ("x\0"s, Utf8ToAnsi("x", -1));
    EXPECT_EQ("\0"s, WideToAnsi(L"", -1));
}

// Of the negative lengths, -1 has a meaning and the others tried here give an empty result. A null
// pointer has to be caught before the text is measured, because -1 with null must also come back
// empty.
TEST(TextConversion, EmptyNullAndBadLengthsGiveEmpty)
{
    EXPECT_EQ("", WideToUtf8(L"abc", 0));
    EXPECT_EQ("", WideToUtf8(nullptr, 3));
    EXPECT_EQ("", WideToUtf8(L"abc", -2));
    EXPECT_EQ(L"", Utf8ToWide(nullptr, -1));
    EXPECT_EQ(L"", Utf8ToWide("abc", 0));
    EXPECT_EQ(L"", AnsiToWide("abc", -5));
}

// An explicit length is obeyed as given: a NUL inside it is converted like any other character,
// and no terminator is added when the length ends before the text does.
TEST(TextConversion, ExplicitLengthConvertsEmbeddedNuls)
{
    EXPECT_EQ("a\0b"s, WideToUtf8(L"a\0b", 3));
    EXPECT_EQ(L"a\0b"s, Utf8ToWide("a\0b", 3));
    EXPECT_EQ("ab", WideToUtf8(L"abcdef", 2));
}

// The cut reads only the bytes its characters can take, yet gives what widening
// the whole text and cutting it gives, whatever the characters' lengths.
TEST(TextConversion, WideningACutReadsOnlyWhatItKeeps)
{
    // keep counts wide characters, not bytes. In the mixed row, keeping 3 takes 1 + 3 + 4 = 8
    // bytes and leaves the "b" out; in the bad-byte row, 0xFF and 0xFE use up two of the three
    // places and the three-byte character takes the last.
    const struct {
        std::string text;
        size_t keep;
        const char* proves;
    } cases[] = {
        {"abcdef", 3, "ASCII"},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 2, "four bytes each: the cut falls on the boundary"},
        {"a\xe4\xb8\xad\xf0\x9f\x98\x80" "b", 3, "mixed lengths"},
        {"\xff\xfe\xe4\xb8\xad\x80x", 3, "bad bytes count one character each"},
        {"\xe4\xb8", 1, "a truncated sequence"},
        {"ab", 5, "shorter than the cut"},
        {"abc", 0, "nothing kept"},
        {std::string(1 << 24, 'x'), 511, "16 MB"},
    };
    // The expected value comes from the full conversion, so both functions must treat bad bytes
    // alike. substr accepts a count beyond the end, which covers the row that keeps 5 of 2
    // characters.
    for (const auto& c : cases) {
        std::wstring whole = Utf8ToWide(c.text);
        EXPECT_EQ(Utf8ToWideCut(c.text, c.keep), whole.substr(0, c.keep)) << c.proves;
    }
}

TEST(TextConversion, InvalidUtf8BecomesReplacementCharacters)
{
    struct stCase {
        std::string input;
        std::wstring expected;
        const char* proves;
    };
    // A replacement stands for the longest start of a sequence that could still have become valid.
    // E4 B8 is such a start and gives one replacement. E0 cannot be followed by 80, nor ED by A0,
    // nor F4 by 90, so there the first byte is replaced alone and each continuation byte after it
    // gets its own.
    const stCase cases[] = {
        {"a\xff" "b", L"a\uFFFDb", "a byte that never starts a character"},
        {"\x80", L"\uFFFD", "a lone continuation byte"},
        {"\xc0\xaf", L"\uFFFD\uFFFD", "an overlong two-byte form"},
        {"\xe0\x80\xaf", L"\uFFFD\uFFFD\uFFFD", "an overlong three-byte form"},
        {"\xed\xa0\x80", L"\uFFFD\uFFFD\uFFFD", "an encoded surrogate"},
        {"\xf4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD", "a value beyond U+10FFFF"},
        {"\xe4\xb8" "x", L"\uFFFDx", "a cut sequence is one replacement, the next byte survives"},
        {"\xf0\x9f\x98", L"\uFFFD", "a sequence cut by the end of the text"},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(c.expected, Utf8ToWide(c.input)) << c.proves;
}

TEST(TextConversion, WideValuesThatAreNoCharacterBecomeReplacementCharacters)
{
    // The UTF-8 form of U+FFFD, the replacement character.
    const std::string fffd = "\xef\xbf\xbd";
    std::wstring lone = L"a";
    lone += (wchar_t)0xD800;
    lone += L'b';
    EXPECT_EQ("a" + fffd + "b", WideToUtf8(lone));

    // Two surrogates in the wrong order are no pair, so each is replaced by itself.
    std::wstring lowFirst;
    lowFirst += (wchar_t)0xDC00;
    lowFirst += (wchar_t)0xD800;
    EXPECT_EQ(fffd + fffd, WideToUtf8(lowFirst));

    // One past U+10FFFF, the last code point.
    std::wstring tooBig;
    tooBig += (wchar_t)0x110000;
    EXPECT_EQ(fffd, WideToUtf8(tooBig));

    // A pair left over from UTF-16 text is its character.
    std::wstring pair;
    // The halves combine as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which must come out as one
    // four-byte form and not as two three-byte ones.
    pair += (wchar_t)0xD83D;
    pair += (wchar_t)0xDE00;
    EXPECT_EQ("\xf0\x9f\x98\x80", WideToUtf8(pair));
}

TEST(UrlCoding, EncodeFollowsTheByteTable)
{
    struct stCase {
        std::string input;
        std::string expected;
    };
    // Coding works on bytes, so one Chinese character becomes three escapes. A blank becomes "+",
    // the hex digits are upper case, and "~" is escaped although "-", "." and "_" stay.
    const stCase cases[] = {
        {"a b~/", "a+b%7E%2F"},
        {"AZaz09-._", "AZaz09-._"},
        {"\xe4\xb8\xad", "%E4%B8%AD"},
        {"a=1&b", "a%3D1%26b"},
        {"ab\0cd"s, "ab"},   // stops at the first NUL
        {"", ""},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(c.expected, UrlEncode(c.input)) << c.input;
}

TEST(UrlCoding, DecodeHandlesBrokenEscapes)
{
    struct stCase {
        std::string input;
        std::string expected;
    };
    // A percent sign without two hex digits after it stays as text and the scan goes on at the
    // next character. In "%%41" the first sign is followed by "%4", so it is kept, and the second
    // then decodes to "A". An escaped NUL becomes a real byte in the result and does not end it.
    const stCase cases[] = {
        {"a+b%7e%2F%", "a b~/%"},
        {"%G1", "%G1"},
        {"%4", "%4"},
        {"%41%4a%4A", "AJJ"},
        {"%%41", "%A"},
        {"%00x", "\0x"s},
        {"", ""},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(c.expected, UrlDecode(c.input)) << c.input;
}

TEST(UrlCoding, EncodeThenDecodeGivesTheBytesBack)
{
    // Starts at 1 because UrlEncode stops at a NUL; a zero byte in front would leave nothing to
    // compare.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += (char)b;
    EXPECT_EQ(all, UrlDecode(UrlEncode(all)));
}

TEST(UrlCoding, HexDigits)
{
    // Runs through the upper half of the byte range too, where a plain char may be negative.
    for (int c = 0; c < 256; ++c) {
        bool expected = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        EXPECT_EQ(expected, IsHexDigit((unsigned char)c)) << c;
    }
}

TEST(StringHelpers, ReplaceAllReplacesEveryOccurrence)
{
    // ReplaceAll changes its argument and also returns the result, so both are checked.
    std::wstring path = L"a/b//c/";
    EXPECT_EQ(L"a\\b\\\\c\\", ReplaceAll(path, L"/", L"\\"));
    EXPECT_EQ(L"a\\b\\\\c\\", path);

    // A replacement holding the searched text ends instead of growing for ever.
    std::wstring grow = L"xax";
    EXPECT_EQ(L"xaax", ReplaceAll(grow, L"a", L"aa"));

    // An empty search text matches at every position; it must leave the text as it is.
    std::wstring same = L"abc";
    EXPECT_EQ(L"abc", ReplaceAll(same, L"", L"z"));
}

TEST(StringHelpers, SplitStringLeavesOutEmptyPieces)
{
    struct stCase {
        std::string text;
        std::string delimiter;
        std::vector<std::string> expected;
    };
    // An empty delimiter does not split: the text comes back as one piece, or as none when it is
    // empty. The call reports true even when no piece results.
    const stCase cases[] = {
        {",a,,b,", ",", {"a", "b"}},
        {"a", ",", {"a"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"a::b::::c", "::", {"a", "b", "c"}},
        {"abc", "", {"abc"}},
        {"", "", {}},
    };
    for (const stCase& c : cases) {
        // Needs to be new for each row, because SplitString appends to what the container holds.
        std::vector<std::string> pieces;
        EXPECT_TRUE(SplitString(c.text, c.delimiter, pieces));
        EXPECT_EQ(c.expected, pieces) << "'" << c.text << "' at '" << c.delimiter << "'";
    }
}

TEST(StringHelpers, SplitStringAppendsToAList)
{
    std::list<std::string> pieces = {"first"};
    EXPECT_TRUE(SplitString("x|y", "|", pieces));
    EXPECT_EQ((std::list<std::string>{"first", "x", "y"}), pieces);
}

TEST(StringHelpers, IntToString)
{
    EXPECT_EQ("0", IntToString(0));
    EXPECT_EQ("-17", IntToString(-17));
    EXPECT_EQ("2147483647", IntToString(2147483647));
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would not give an int expression.
    EXPECT_EQ("-2147483648", IntToString(-2147483647 - 1));
}

TEST(StringHelpers, CopyWideStringIsBounded)
{
    wchar_t buffer[6];
    wmemset(buffer, L'#', 6);
    // The capacity includes the terminator: 4 leaves room for "012" and the NUL at index 3, so
    // index 4 must still hold its filler.
    CopyWideString(buffer, 4, L"0123456789", 10);
    EXPECT_EQ(std::wstring(L"012"), buffer);
    EXPECT_EQ(L'#', buffer[4]);   // nothing beyond the capacity

    wmemset(buffer, L'#', 6);
    EXPECT_EQ(buffer, CopyWideString(buffer, 6, L"abcdef", 2));
    EXPECT_EQ(std::wstring(L"ab"), buffer);
    // After the two copied characters the rest of the capacity is filled with NULs, as wcsncpy
    // does, not just the one place after the text.
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(L'\0', buffer[i]) << i;

    // With capacity 0 there is no room even for a terminator, so nothing may be written.
    wmemset(buffer, L'#', 6);
    CopyWideString(buffer, 0, L"abc", 3);
    EXPECT_EQ(L'#', buffer[0]);
    EXPECT_EQ(nullptr, CopyWideString(nullptr, 4, L"abc", 3));

    CopyWideString(buffer, 1, L"abc", 3);
    EXPECT_EQ(L'\0', buffer[0]);
}

TEST(StringHelpers, Ipv4Literals)
{
    struct stCase {
        const wchar_t* text;
        bool expected;
        const char* proves;
    };
    const stCase cases[] = {
        {L"0.0.0.0", true, "lowest numbers"},
        {L"255.255.255.255", true, "highest numbers"},
        {L"192.168.1.20", true, "an ordinary address"},
        {L"256.1.1.1", false, "a first number of 256"},
        {L"1.2.3.256", false, "a last number of 256"},
        {L"1.2.3", false, "only three numbers"},
        {L"a.b.c.d", false, "letters"},
        {L"-1.2.3.4", false, "a leading minus sign"},
        {L"1.2.3.4.5", true, "five numbers: four read, only digits and dots"},
        {L"1..2.3.4", false, "an empty number"},
        {L"1.2.3.4 ", false, "a trailing blank"},
        {L"99999999999.1.1.1", false, "a huge number"},
        {L"", false, "empty text"},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(c.expected, IsIpv4Literal(c.text)) << c.proves;
}

TEST(SecretMasking, HidesSecretValues)
{
    struct stCase {
        std::string input;
        std::string expected;
        const char* proves;
    };
    // The mask is three stars whatever the value's length, so the length does not show either. A
    // form field's name must match whole, which keeps "monkey" and "mytoken" out. In an rtmp
    // address the first path segment is the application, and what is masked is the last segment
    // after it together with its query, so "sub" stays readable.
    const stCase cases[] = {
        {"token=abc123&live_status=1", "token=***&live_status=1", "a form field at the start"},
        {"http://h/x?uid=7&Token=abc", "http://h/x?uid=7&Token=***", "a query field, any letter case"},
        {"user=ann&password=p%40ss&pwd=1&passwd=2", "user=ann&password=***&pwd=***&passwd=***",
         "every password name"},
        {"stream_key=k1 secret=s key=k2 sign=ab", "stream_key=*** secret=*** key=*** sign=***",
         "fields ended by blanks"},
        {"monkey=banana&tokens=x&mytoken=y", "monkey=banana&tokens=x&mytoken=y",
         "names that only contain a secret name stay"},
        {"{\"token\":\"abc\",\"room\":\"12\"}", "{\"token\":\"***\",\"room\":\"12\"}", "a JSON member"},
        {"{\"stream_key\" : \"a\\\"b\", \"n\":1}", "{\"stream_key\" : \"***\", \"n\":1}",
         "a JSON member with blanks and an escaped quote"},
        {"{\"key\":12}", "{\"key\":12}", "a number is no secret text"},
        {"{\"data\":{\"user_token\":\"abc\"}}", "{\"data\":{\"user_token\":\"***\"}}", "the site's login token member"},
        {"push rtmp://live.example/app/ABCDEF to", "push rtmp://live.example/app/*** to", "an rtmp key"},
        {"rtmp://h:1935/live/sub/KEY?auth=1", "rtmp://h:1935/live/sub/***", "the key and its query"},
        {"rtmp://h/app", "rtmp://h/app", "an address without a key"},
        {"rtmp://h/app/", "rtmp://h/app/", "an address ending with the application"},
        {"token=", "token=", "an empty value"},
        {"http://h/app/room/notify/act/startbroadcast/token/T0k3n", "http://h/app/room/notify/act/startbroadcast/token/***",
         "a token as a path segment"},
        {"/room/chat/token/abc/x?y=1", "/room/chat/token/***/x?y=1", "a path token followed by more path"},
        {"nothing secret here", "nothing secret here", "plain text"},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(c.expected, MaskSecrets(c.input)) << c.proves;
}

TEST(SecretMasking, WideTextKeepsItsOtherCharacters)
{
    // The masked value is itself non-ASCII, and the text on both sides of it must survive the wide
    // overload.
    EXPECT_EQ(L"访问接口 URL http://h/a?token=***&x=中", MaskSecrets(std::wstring(L"访问接口 URL http://h/a?token=秘密&x=中")));
}

TEST(SecretMasking, KnownValuesAreMaskedWhereverTheyStand)
{
    // Holds "&" and a blank so that its form-encoded spelling, "Hu7%26ter+2", differs from the
    // plain one; registering the plain value must cover both.
    AddSecretValue(L"Hu7&ter 2");
    AddSecretValue(L"tok-9f3e1c");
    struct stCase {
        std::string input;
        std::string expected;
        const char* proves;
    } cases[] = {
        {"账号或密码错误: Hu7&ter 2 不对", "账号或密码错误: *** 不对", "a refusal that quotes the password"},
        {"email=a&password=Hu7%26ter+2", "email=a&password=***", "its form-encoded spelling"},
        {"sent Hu7%26ter+2 again", "sent *** again", "the encoded spelling outside a field"},
        {"[tok-9f3e1ctok-9f3e1c]", "[***]", "two in a row make one mask"},
        {"Hu7&ter 2Hu7&ter 2", "***", "overlapping the end of one another"},
        {"tok-9f3e1 is not it", "tok-9f3e1 is not it", "a part of a value stays"},
        {"token=x Hu7&ter 2", "token=*** ***", "beside a named field"},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(MaskSecrets(c.input), c.expected) << c.proves;
    // The value ends directly at a full-width stop, so a match may not depend on a blank or an
    // ASCII delimiter after it.
    EXPECT_EQ(MaskSecrets(std::wstring(L"密码 Hu7&ter 2。")), L"密码 ***。") << "wide text";
}

// A value shorter than six characters would mask every ordinary text holding it.
TEST(SecretMasking, ShortValuesAreNotRegistered)
{
    // Five characters are ignored and six are registered, so the two calls sit on either side of
    // the limit.
    for (const wchar_t* shortValue : {L"5", L"ab", L"12345"}) AddSecretValue(shortValue);
    AddSecretValue(L"654321");
    EXPECT_EQ(MaskSecrets(std::string("room 5, ab 12345 and 654321")), "room 5, ab 12345 and ***");
}

TEST(SecretMasking, CutTextIsMaskedAcrossTheCut)
{
    AddSecretValue(L"QzX81kkLmN0p");
    std::string secret = "QzX81kkLmN0p";
    // Moves the secret through 40 offsets and cuts one and five characters into it, one before its
    // end and two past it. The cut counts characters of the masked text: at offset 10 with a cut
    // of 15 the result is ten "a", three stars and two "b".
    for (size_t at = 0; at < 40; ++at) {
        std::string text = std::string(at, 'a') + secret + std::string(40, 'b');
        for (size_t cut : {at + 1, at + 5, at + secret.size() - 1, at + secret.size() + 2}) {
            std::string shown = MaskSecretsAndCut(text, cut);
            EXPECT_EQ(shown, MaskSecrets(text).substr(0, cut)) << at << " " << cut;
            // Looks for the secret's first four characters, since a cut made before masking would
            // leave such a beginning unrecognised.
            EXPECT_EQ(shown.find("QzX8"), std::string::npos) << at << " " << cut;
        }
    }
    // A named value longer than what is kept is masked up to the cut.
    EXPECT_EQ(MaskSecretsAndCut("password=" + std::string(5000, 'v') + "&x=1", 20), "password=***&x=1");
    // Masks that shorten the text bring later characters into the kept part; a known
    // value among them is still found whole.
    std::string shrinking;
    // Each field shrinks from 35 characters to 8, so 1750 characters become 400.
    for (int i = 0; i < 50; ++i)
        shrinking += "key=" + std::string(30, 'k') + "&";
    shrinking += secret + " tail";
    // The secret starts at character 1750 of the input, yet its mask lands at 400 and "*** tail"
    // ends at 408, inside the cut of 420. Reading just the first 420 input characters would miss
    // it.
    std::string shown = MaskSecretsAndCut(shrinking, 420);
    EXPECT_EQ(shown, MaskSecrets(shrinking).substr(0, 420));
    EXPECT_EQ(shown.find("QzX8"), std::string::npos);
    EXPECT_NE(shown.find("*** tail"), std::string::npos);
    // Five wide characters: the first one, a blank and the three stars.
    EXPECT_EQ(MaskSecretsAndCut(std::wstring(L"短 QzX81kkLmN0p 文"), 5), L"短 ***");
}

TEST(SecretMasking, LargeHostileTextsStayCorrect)
{
    // Texts that made in-place replacing slow; the result must still be exact.
    std::string fields, expected;
    // Each replacement is longer than its value, so the output outgrows the input: six characters
    // become eight, 100000 times.
    for (int i = 0; i < 100000; ++i) {
        fields += "key=v&";
        expected += "key=***&";
    }
    EXPECT_EQ(MaskSecrets(fields), expected);
    // Fifteen "a" and a "b": in a text of nothing but "a", a comparison at nearly every position
    // agrees for fifteen characters before it fails.
    AddSecretValue(L"aaaaaaaaaaaaaaab");
    std::string near(1 << 20, 'a');
    EXPECT_EQ(MaskSecrets(near), near) << "a near miss everywhere";
    // The added "b" completes one match, which takes the last 15 of the 1048576 "a" with it and
    // leaves 1048561 in front of the mask.
    EXPECT_EQ(MaskSecrets(near + "b"), std::string((1 << 20) - 15, 'a') + "***");
}
