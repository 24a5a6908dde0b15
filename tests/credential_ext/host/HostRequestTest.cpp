/*
 * Tests the host side of the credential extension against JSON text. readHostRequest turns one
 * text into a HostRequest variant (registration, credential list, one passkey, or one without user
 * interaction) or into a BadHostRequest with a reason. HostRequestFrame judges, from bytes fed in
 * pieces, when that text is complete. writeHostAnswer turns an answer into one JSON line, and
 * HostExtensionContext lets only the first of several racing answers through. The builders below
 * make valid requests that `with` then changes one member at a time, so each refused case differs
 * from an accepted one in a single place.
 */
#include "credential_ext/host/HostAnswer.h"
#include "credential_ext/host/HostExtensionContext.h"
#include "credential_ext/host/HostRequest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace keyvane;
using namespace keyvane::ext;

namespace {

// 32 bytes 00..1f, and a user handle 01 02 03, as base64url.
const std::string hash32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
const std::string handle = "AQID";

// Bytes 0, 1, …, size-1; sequence(32) is what hash32 decodes to, so a decoded clientDataHash is
// compared with it.
Bytes sequence(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

// `changes` is spliced in raw just before the closing brace, so it must start with a comma; this
// is how a member is added twice, which `with` cannot do because parsing keeps one value per name.
std::string registration(const std::string& changes = "") {
    return R"({"request":"registration","relyingPartyId":"example.org","userName":"ann",)"
           R"("userHandle":")" + handle + R"(","clientDataHash":")" + hash32 + "\"" + changes + "}";
}

// Both kinds of named passkey request carry the same members, so `kind` alone selects between
// them.
std::string onePasskey(const std::string& kind = "onePasskey") {
    return R"({"request":")" + kind + R"(","serviceIdentifier":"https://example.org/login",)"
           R"("relyingPartyId":"example.org","userHandle":")" + handle + R"(","clientDataHash":")" + hash32 + "\"}";
}

// The default list holds an empty text, which must decode to an empty credential identifier, as
// the check on allowedCredentials below expects.
std::string credentialList(const std::string& allowed = R"(["AQID", ""])") {
    return R"({"request":"credentialList","serviceIdentifiers":["example.org","https://example.org"],)"
           R"("relyingPartyId":"example.org","clientDataHash":")" + hash32 + R"(","allowedCredentials":)" + allowed + "}";
}

// The request with one member replaced (or removed, for a null value).
std::string with(const std::string& request, const std::string& name, const nlohmann::json& value) {
    // Parsing and dumping again means the result is a single valid object with members in the
    // library's order; text such as an embedded NUL comes out escaped, not raw.
    auto object = nlohmann::json::parse(request);
    if (value.is_null()) {
        object.erase(name);
    } else {
        object[name] = value;
    }
    return object.dump();
}

} // namespace

// Each builder's output must be accepted and decoded into the matching alternative, with base64url
// members turned into bytes.
TEST(HostRequestReader, ReadsEachKindOfRequest) {
    const auto read = readHostRequest(registration());
    ASSERT_TRUE(std::holds_alternative<HostRequest>(read));
    const auto& request = std::get<RegistrationHostRequest>(std::get<HostRequest>(read)).request;
    EXPECT_EQ(request.credentialIdentity.relyingPartyIdentifier, "example.org");
    EXPECT_EQ(request.credentialIdentity.userName, "ann");
    EXPECT_EQ(request.credentialIdentity.userHandle, (Bytes{1, 2, 3}));
    EXPECT_EQ(request.clientDataHash, sequence(32));

    // The reader picks each service identifier's type from its form: a bare name becomes a domain,
    // a text with a scheme becomes a URL.
    const auto list = readHostRequest(credentialList());
    ASSERT_TRUE(std::holds_alternative<HostRequest>(list));
    const auto& listed = std::get<CredentialListHostRequest>(std::get<HostRequest>(list));
    ASSERT_EQ(listed.serviceIdentifiers.size(), 2u);
    EXPECT_EQ(listed.serviceIdentifiers[0].type, ASCredentialServiceIdentifier::IdentifierType::domain);
    EXPECT_EQ(listed.serviceIdentifiers[1].type, ASCredentialServiceIdentifier::IdentifierType::URL);
    EXPECT_EQ(listed.serviceIdentifiers[1].identifier, "https://example.org");
    EXPECT_EQ(listed.parameters.relyingPartyIdentifier, "example.org");
    EXPECT_EQ(listed.parameters.allowedCredentials, (std::vector<Bytes>{{1, 2, 3}, {}}));

    // Both kinds are read from the same members and must give the same decoded values.
    for (const std::string kind : {"onePasskey", "withoutUserInteraction"}) {
        const auto named = readHostRequest(onePasskey(kind));
        ASSERT_TRUE(std::holds_alternative<HostRequest>(named)) << kind;
        const auto& value = std::get<HostRequest>(named);
        const auto& passkey = kind == "onePasskey" ? std::get<OnePasskeyHostRequest>(value).request
                                                   : std::get<WithoutUserInteractionHostRequest>(value).request;
        EXPECT_EQ(passkey.credentialIdentity.serviceIdentifier.identifier, "https://example.org/login");
        EXPECT_EQ(passkey.credentialIdentity.userHandle, (Bytes{1, 2, 3}));
        // Without a credentialId member the identifier stays empty, for either kind.
        EXPECT_TRUE(passkey.credentialIdentity.credentialID.empty()) << kind;
        EXPECT_EQ(passkey.clientDataHash, sequence(32));
    }
    // A named passkey may come with its credential identifier.
    const auto byId = readHostRequest(with(onePasskey(), "credentialId", "BAUG"));
    ASSERT_TRUE(std::holds_alternative<HostRequest>(byId));
    EXPECT_EQ(std::get<OnePasskeyHostRequest>(std::get<HostRequest>(byId)).request.credentialIdentity.credentialID,
              (Bytes{4, 5, 6}));

    // Members the reader does not know are left alone; an empty list of allowed credentials
    // means any of the relying party's passkeys.
    EXPECT_TRUE(std::holds_alternative<HostRequest>(readHostRequest(registration(R"(,"extra":[1,2])"))));
    EXPECT_TRUE(std::holds_alternative<HostRequest>(readHostRequest(credentialList("[]"))));
    // White space before and after the object is skipped; a NUL byte there is refused, as the next
    // test shows.
    EXPECT_TRUE(std::holds_alternative<HostRequest>(readHostRequest(" \r\n\t" + registration() + "\n \t\r\n")));
}

// Each case must be refused, not thrown or accepted. Numbers follow from base64url: 87 characters
// carry 65 bytes, since 84 make 63 and the last 3 make 2, one over the user handle's 64.
TEST(HostRequestReader, RefusesEveryBadRequestWithAOneLineReason) {
    // A JSON escape for half a surrogate pair, which cannot stand for a character on its own.
    const std::string unicodeEscape = R"({"request":"registration","relyingPartyId":"\ud800"})";
    const struct {
        const char* label;
        std::string input;
    } cases[] = {
        {"empty input", ""},
        {"not JSON", "request=registration"},
        {"truncated JSON", registration().substr(0, 40)},
        {"two objects", registration() + registration()},
        {"text after the object", registration() + " x"},
        // The parser would take a NUL byte for the end of the input and accept what is before.
        {"NUL byte after the object", registration() + std::string(1, '\0') + "anything"},
        {"NUL byte between the object and white space", registration() + std::string(1, '\0') + "\n"},
        {"NUL byte in a text", registration(R"(,"extra":"a)" + std::string(1, '\0') + "b\"")},
        {"byte order mark", "\xef\xbb\xbf" + registration()},
        {"a list, not an object", "[" + registration() + "]"},
        {"invalid UTF-8", std::string(R"({"request":"registration","userName":")") + "\xff\xfe" + "\"}"},
        {"lone surrogate escape", unicodeEscape},
        {"comment in JSON", "/* hi */" + registration()},
        {"no request kind", with(registration(), "request", nullptr)},
        {"request kind not text", with(registration(), "request", 1)},
        {"unknown request kind", with(registration(), "request", "password")},
        {"request kind in other case", with(registration(), "request", "Registration")},
        {"relying party missing", with(registration(), "relyingPartyId", nullptr)},
        {"relying party empty", with(registration(), "relyingPartyId", "")},
        {"relying party a number", with(registration(), "relyingPartyId", 7)},
        {"user name missing", with(registration(), "userName", nullptr)},
        {"user name a list", with(registration(), "userName", nlohmann::json::array())},
        {"user handle empty", with(registration(), "userHandle", "")},
        {"user handle of 65 bytes", with(registration(), "userHandle", std::string(87, 'A'))},
        {"user handle with padding", with(registration(), "userHandle", "AQI=")},
        {"user handle in standard base64", with(registration(), "userHandle", "+/8A")},
        {"user handle with a space", with(registration(), "userHandle", "AQ ID")},
        {"user handle with stray bits", with(registration(), "userHandle", "AQJ")},
        {"user handle of impossible length", with(registration(), "userHandle", "AQIDB")},
        {"hash of 31 bytes", with(registration(), "clientDataHash", hash32.substr(0, 41))},
        {"hash of 33 bytes", with(registration(), "clientDataHash", hash32 + "AA")},
        {"hash missing", with(registration(), "clientDataHash", nullptr)},
        {"hash as a list of numbers", with(registration(), "clientDataHash", nlohmann::json::array({1, 2}))},
        {"service identifiers not a list", with(credentialList(), "serviceIdentifiers", "example.org")},
        {"service identifier a number", with(credentialList(), "serviceIdentifiers", nlohmann::json::array({1}))},
        {"allowed credentials missing", with(credentialList(), "allowedCredentials", nullptr)},
        {"allowed credential not base64url", with(credentialList(), "allowedCredentials", nlohmann::json::array({"**"}))},
        {"allowed credential a number", with(credentialList(), "allowedCredentials", nlohmann::json::array({5}))},
        {"one passkey without service identifier", with(onePasskey(), "serviceIdentifier", nullptr)},
        {"one passkey without user handle", with(onePasskey(), "userHandle", nullptr)},
        {"credential identifier empty", with(onePasskey(), "credentialId", "")},
        {"credential identifier not base64url", with(onePasskey(), "credentialId", "**")},
        {"credential identifier a number", with(onePasskey(), "credentialId", 4)},
        {"silent request with a short hash", with(onePasskey("withoutUserInteraction"), "clientDataHash", "AAEC")},
        // Readers that keep the first of two members and readers that keep the last would see
        // different requests in the same bytes.
        {"relying party given twice", registration(R"(,"relyingPartyId":"other.example")")},
        {"request kind given twice", credentialList().substr(0, 1) + R"("request":"registration",)" + credentialList().substr(1)},
        {"member of a nested object given twice", registration(R"(,"extra":{"a":1,"a":2})")},
        {"longer than 1 MiB", registration(",\"pad\":\"" + std::string(maximumHostRequestSize, 'x') + "\"")},
    };
    // Beyond being refused, each reason must be non-empty and free of line breaks, so it can be
    // written as one line.
    for (const auto& [label, input] : cases) {
        const auto read = readHostRequest(input);
        ASSERT_TRUE(std::holds_alternative<BadHostRequest>(read)) << label;
        const auto& reason = std::get<BadHostRequest>(read).reason;
        EXPECT_FALSE(reason.empty()) << label;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << label;
    }
}

// A site chooses the user name: it is kept in at most 64 bytes, cut after a whole character, as
// it arrives, so that the window, the token and the records never hold more.
TEST(HostRequestReader, CutsTheUserNameTo64Bytes) {
    // Reads a registration whose user name is `sent` and returns the name as the reader kept it.
    const auto userName = [](const std::string& sent) {
        const auto read = readHostRequest(with(registration(), "userName", sent));
        EXPECT_TRUE(std::holds_alternative<HostRequest>(read));
        return std::get<RegistrationHostRequest>(std::get<HostRequest>(read)).request.credentialIdentity.userName;
    };
    // Half a million combining marks of 2 bytes each: 1,000,000 bytes.
    std::string marks;
    for (int i = 0; i < 500000; ++i) {
        marks += "\u0301";
    }
    // 62 one-byte letters and a 2-byte letter: exactly 64 bytes, kept whole.
    const std::string fits = std::string(62, 'a') + "\u00E9";
    EXPECT_EQ(userName(fits), fits);
    EXPECT_EQ(userName(""), "");
    // 65 bytes; the cut at 64 falls after a whole character, leaving `fits`.
    EXPECT_EQ(userName(fits + "b"), fits);
    // 63 letters and a 2-byte letter make 65; cutting at 64 would split that letter, so it is
    // dropped and 63 bytes remain.
    EXPECT_EQ(userName(std::string(63, 'a') + "\u00E9"), std::string(63, 'a'));
    // One letter and half a million marks: a megabyte, still under the request's limit.
    const auto cut = userName("a" + marks);
    // The expected value shows the letter and its first mark composed into one 2-byte character,
    // followed by 31 marks of 2 bytes: 64 bytes in all.
    EXPECT_TRUE(cut == "\u00E1" + marks.substr(0, 62)) << cut.size() << " bytes";
}

// The relying party is what the window names as the site: only a domain name is taken, in every
// kind of request, so that no text that draws like another site's name gets that far.
TEST(HostRequestReader, TakesOnlyADomainNameAsRelyingParty) {
    // A label of 63 is the longest taken; 64 is refused.
    const std::string label63(63, 'a');
    // 4 labels of 63 and their 3 dots: 255 characters; one label of 61 instead: 253.
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    const struct {
        const char* label;
        std::string relyingParty;
        bool taken;
    } cases[] = {
        {"a domain", "example.com", true},
        {"one label", "localhost", true},
        {"digits and hyphens", "a-1.x--y.0", true},
        {"an address", "192.0.2.1", true},
        {"letter case as sent", "Example.COM", true},
        {"a dot at the end", "example.com.", true},
        {"a label of 63", label63 + ".com", true},
        {"253 in all", name253, true},
        {"253 and a dot at the end", name253 + ".", true},
        {"a label of 64", std::string(64, 'a') + ".com", false},
        {"254 in all", name253 + "b", false},
        {"empty", "", false},
        {"a dot alone", ".", false},
        {"a dot first", ".example.com", false},
        {"two dots", "example..com", false},
        {"two dots at the end", "example.com..", false},
        {"a character that draws nothing", "exa\u034Fmple.com", false},
        {"a Cyrillic letter", "ex\u0430mple.com", false},
        {"a Latin letter beyond ASCII", "b\u00FCcher.example", false},
        {"a zero-width space", "example\u200B.com", false},
        {"a space", "example .com", false},
        {"an underscore", "my_site.example", false},
        {"a port", "example.com:443", false},
        {"a URL", "https://example.com", false},
        {"a user before the host", "ann@example.com", false},
        {"an escaped NUL", std::string("example.com\0", 12), false},
    };
    // Every case is tried in all four kinds of request, so no kind takes a relying party that
    // another refuses.
    for (const auto& [label, relyingParty, taken] : cases) {
        for (const auto& request : {registration(), credentialList(), onePasskey(), onePasskey("withoutUserInteraction")}) {
            // A case with a NUL inside reaches the reader as an escape in the JSON text, not as a
            // raw byte.
            const auto read = readHostRequest(with(request, "relyingPartyId", relyingParty));
            EXPECT_EQ(std::holds_alternative<HostRequest>(read), taken) << label << " in " << request.substr(0, 30);
        }
    }
    // What is taken is kept as sent.
    const auto read = readHostRequest(with(registration(), "relyingPartyId", "Example.COM."));
    ASSERT_TRUE(std::holds_alternative<HostRequest>(read));
    EXPECT_EQ(std::get<RegistrationHostRequest>(std::get<HostRequest>(read)).request.credentialIdentity.relyingPartyIdentifier,
              "Example.COM.");
}

namespace {

// Where a reader fed one byte at a time stops: the index of the byte at which the frame says
// the request is complete, or nothing when it waits for more.
std::optional<std::size_t> stopWhenFedByteByByte(const std::string& input) {
    // One frame for the whole input, since it keeps state between pieces; each piece is a single
    // byte.
    HostRequestFrame frame;
    for (std::size_t i = 0; i < input.size(); ++i) {
        // take answers true once the bytes so far make a complete request or can no longer become
        // one.
        if (frame.take(std::string_view(input).substr(i, 1))) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

// Each case gives the index at which the frame stops, or none when it must wait. White space first
// shifts the stop by 4 bytes: size + 3.
TEST(HostRequestFrame, StopsReadingWhereTheObjectEndsAndNeverBefore) {
    const auto request = registration();
    const std::string tricky =
        R"({"request":"registration","userName":"}]{\"\\","extra":[{"a":"]"},[]],"relyingPartyId":"example.org",)"
        R"("userHandle":")" + handle + R"(","clientDataHash":")" + hash32 + "\"}";
    // 8 bytes of opening and maximumHostRequestSize letters; the frame stops at index
    // maximumHostRequestSize, the first byte past the limit.
    const std::string tooLong = "{\"pad\":\"" + std::string(maximumHostRequestSize, 'x');
    const struct {
        const char* label;
        std::string input;
        std::optional<std::size_t> stop;
    } cases[] = {
        {"a request", request, request.size() - 1},
        {"white space first", " \r\n\t" + request, request.size() + 3},
        {"braces, brackets, quotes and backslashes in texts", tricky, tricky.size() - 1},
        {"more after the object", request + "{}", request.size() - 1},
        {"an object not yet closed", request.substr(0, request.size() - 1), std::nullopt},
        {"a text not yet closed", R"({"request":"regis)", std::nullopt},
        {"an escaped quote does not close the text", R"({"a":"\"}")", std::nullopt},
        // Input that can no longer be a request ends the reading at once: the caller is answered
        // rather than left waiting.
        {"a list", "[" + request + "]", 0},
        {"a byte order mark", "\xef\xbb\xbf" + request, 0},
        {"a NUL byte", R"({"a":")" + std::string(1, '\0') + "\"}", 6},
        {"longer than the limit", tooLong, maximumHostRequestSize},
    };
    // The same input is checked fed one byte at a time and in one piece.
    for (const auto& [label, input, stop] : cases) {
        EXPECT_EQ(stopWhenFedByteByByte(input), stop) << label;
        // In one piece the frame agrees, and a complete frame stays complete.
        HostRequestFrame whole;
        // Fed whole, take is true just when the byte-by-byte feed stopped somewhere.
        EXPECT_EQ(whole.take(input), stop.has_value()) << label;
        if (stop) {
            // Once complete the frame stays complete: any further bytes, even ones that could not
            // start an object, still give true.
            EXPECT_TRUE(whole.take("[")) << label;
        }
    }
    // What the frame stops at is the whole request: the reader accepts it.
    for (const auto& input : {request, tricky}) {
        const auto stop = stopWhenFedByteByByte(input);
        ASSERT_TRUE(stop);
        EXPECT_TRUE(std::holds_alternative<HostRequest>(readHostRequest(input.substr(0, *stop + 1))));
    }
}

// Every length from 0 to 39 covers each remainder modulo 3, so every way the last group can end is
// encoded and decoded.
TEST(Base64Url, RoundTripsEveryLengthAndRefusesForeignText) {
    for (std::size_t size = 0; size < 40; ++size) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            // Starting at 0xfb and stepping by 7 wraps through the byte range, so high bit
            // patterns turn up.
            bytes[i] = static_cast<std::uint8_t>(0xfb + i * 7); // reaches the two URL characters
        }
        const auto text = base64UrlEncode(bytes);
        // Encoding uses the URL alphabet and no padding.
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
        EXPECT_EQ(base64UrlDecode(text), bytes) << size;
    }
    // Two bytes make 16 bits, which take three characters with no padding.
    EXPECT_EQ(base64UrlEncode(Bytes{0xfb, 0xff}), "-_8");
    // Padding, the standard alphabet, impossible lengths, misplaced padding, white space and
    // unused bits that are not zero are all refused.
    for (const char* foreign : {"-_8=", "+/8", "A", "AB=C", "AB\n", "AQJ", "QR", "QQ==", "QQ QQ"}) {
        EXPECT_FALSE(base64UrlDecode(foreign)) << foreign;
    }
}

TEST(HostAnswer, WritesEachAnswerAsOneLineOfJson) {
    // The expected lines below show which member each value fills: relying party, hash, credential
    // identifier and attestation object here.
    ASPasskeyRegistrationCredential registered{"example.org", sequence(32), {0xfb, 0xff}, {0xa0}};
    ASPasskeyAssertionCredential asserted{{1, 2, 3}, "example.org", {0x30}, sequence(32), {5}, {0xfb, 0xff}};

    // Each answer is one JSON object whose result names its kind, with byte members as base64url
    // and a final newline.
    EXPECT_EQ(writeHostAnswer(registered),
              R"({"result":"registration","relyingParty":"example.org","clientDataHash":")" + hash32 +
                  R"(","credentialId":"-_8","attestationObject":"oA"})" "\n");
    EXPECT_EQ(writeHostAnswer(asserted),
              R"({"result":"assertion","userHandle":"AQID","relyingParty":"example.org","signature":"MA",)"
              R"("clientDataHash":")" + hash32 + R"(","authenticatorData":"BQ","credentialId":"-_8"})" "\n");
    // Every error code gives the same cancelled result, told apart only by its number.
    EXPECT_EQ(writeHostAnswer(ASExtensionErrorCode::failed), "{\"result\":\"cancelled\",\"code\":0}\n");
    EXPECT_EQ(writeHostAnswer(ASExtensionErrorCode::userCanceled), "{\"result\":\"cancelled\",\"code\":1}\n");
    EXPECT_EQ(writeHostAnswer(ASExtensionErrorCode::userInteractionRequired), "{\"result\":\"cancelled\",\"code\":100}\n");

    // A relying party read from a token record may hold bytes that are not UTF-8: the answer is
    // still written, on one line.
    registered.relyingParty = "bad\xff\nrp";
    const auto line = writeHostAnswer(registered);
    // The only newline is the last character, so the embedded one was escaped, and the whole line
    // is still valid JSON.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_TRUE(nlohmann::json::accept(line));
}

// The context takes a writer for the answer line and a callback run once it is answered.
TEST(HostExtensionContext, WritesTheFirstAnswerOnlyFromAnyThread) {
    std::vector<std::string> lines;
    int answered = 0;
    HostExtensionContext context([&](const std::string& line) { lines.push_back(line); }, [&] { ++answered; });
    EXPECT_FALSE(context.isAnswered());

    std::vector<std::thread> threads;
    // Four threads cancel and four complete an assertion at the same time; which one wins is not
    // fixed, only that exactly one does.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&context, i] {
            if (i % 2 == 0) {
                context.cancelRequest(ASExtensionErrorCode::userCanceled);
            } else {
                context.completeAssertionRequest({});
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Answers given after the race are dropped too, whatever their kind.
    context.completeRegistrationRequest({});
    context.cancelRequest(ASExtensionErrorCode::failed);

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(answered, 1);
    ASSERT_TRUE(context.answer());
    // The line written is the one for the answer the context kept, whichever thread gave it.
    EXPECT_EQ(lines[0], writeHostAnswer(*context.answer()));
}
