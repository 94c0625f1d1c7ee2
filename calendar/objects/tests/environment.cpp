// Every calendar object test runs in UTC with ICU's locale en_US, set before
// the first date-time makes the shared calendar.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace {

class UtcEnglish : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
  }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new UtcEnglish);

}  // namespace
