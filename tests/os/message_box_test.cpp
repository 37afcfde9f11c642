/*
 * Checks the box's answer with and without a handler; the handler is process-wide, so each test
 * leaves it empty.
 */
#include "platform/os/message_box.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(MessageBox, DefaultAnswersWithoutHandler) {
  // A handler left by another test would answer instead of the default.
  os::set_message_box_handler({});
  EXPECT_EQ(os::message_box(nullptr, "t", "T", os::MB_OK | os::MB_ICONERROR), os::IDOK);
  EXPECT_EQ(os::message_box(nullptr, "t", "T", os::MB_OKCANCEL | os::MB_ICONINFORMATION), os::IDCANCEL);
}

TEST(MessageBox, HandlerSeesEveryFieldAndAnswers) {
  std::vector<os::MessageBoxCall> calls;
  os::set_message_box_handler([&](const os::MessageBoxCall& c) {
    calls.push_back(c);
    return os::IDOK;
  });
  int owner_tag = 0;
  EXPECT_EQ(os::message_box(&owner_tag, "text", "title", os::MB_OKCANCEL | os::MB_SETFOREGROUND), os::IDOK);
  // The handler refers to the local calls vector, so it must be removed before that goes out of
  // scope.
  os::set_message_box_handler({});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].owner, &owner_tag);
  EXPECT_EQ(calls[0].text, "text");
  EXPECT_EQ(calls[0].title, "title");
  EXPECT_EQ(calls[0].style, os::MB_OKCANCEL | os::MB_SETFOREGROUND);
}

}  // namespace
