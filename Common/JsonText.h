// The one reader of JSON texts that come from outside the program: site replies,
// the account pages' results and the gift list.
//
//   Json::Value root;
//   if (!ParseJsonText(reply, root) || !root.isObject()) { /* the reply's failure */ }
//   std::string token;
//   JsonValueText(root["data"]["user_token"], token);
#pragma once
#include <json/json.h>

#include <string>

// Deeper texts are refused: the site's replies nest a few levels, and a hostile
// one must not run the reader (or a later walk over the value) out of stack.
constexpr int kMaxJsonDepth = 256;

// Reads the text as a reply is read: up to its first NUL, a UTF-8 byte-order mark
// in front passed over, comments allowed, anything after the first value ignored.
// False (root null) when it is no JSON or nests deeper than kMaxJsonDepth; never
// throws.
bool ParseJsonText(const std::string& text, Json::Value& root);

// True when the value is a number equal to the expected one. Reading a number
// with the integer accessors throws when it does not fit their type (a status of
// 2^64 - 1); this never throws.
bool JsonNumberIs(const Json::Value& value, double expected);

// A value read as text: a string unchanged, a number as its decimal text, true and
// false as "true" and "false", null or missing as empty text. An object or an
// array is no text: false, and the text is empty.
bool JsonValueText(const Json::Value& value, std::string& text);
// The same where an object or an array simply reads as empty text.
std::string JsonValueText(const Json::Value& value);
