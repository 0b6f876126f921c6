#include "platform/Credentials.h"

#include <gtest/gtest.h>

namespace ovelo {

TEST(CredentialsTest, TakesUserAndPasswordOutOfEveryAddress) {
    EXPECT_EQ(withoutCredentials("no source element for URI \"rtps://me:secret@host/cam\""),
              "no source element for URI \"rtps://...@host/cam\"");
    EXPECT_EQ(withoutCredentials("a://x:y@h and b://z@h:1/p?q=1"),
              "a://...@h and b://...@h:1/p?q=1");
}

TEST(CredentialsTest, TakesAPasswordOutThatIsNotEscaped) {
    EXPECT_EQ(withoutCredentials("rtsp://me:a/b@c?d@host/cam"), "rtsp://...@host/cam");
    EXPECT_EQ(withoutCredentials("rtsp://me:a://b@host"), "rtsp://...@host");
}

TEST(CredentialsTest, LeavesEverythingElse) {
    for (const char* text :
         {"", "Not found", "http://host/cam", "mail a@b", "http://h/ is like a@b", "://"}) {
        EXPECT_EQ(withoutCredentials(text), text);
    }
}

} // namespace ovelo
