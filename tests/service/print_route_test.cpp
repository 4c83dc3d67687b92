/*
 * Tests is_json_media_type: application/json and application subtypes ending in +json pass
 * whatever their case, spacing or parameters, while other types, near-miss subtypes and bare or
 * incomplete strings fail.
 */
#include "service/print_route.hpp"

#include <gtest/gtest.h>

namespace labeld::service {
namespace {

TEST(JsonMediaType, AcceptsJsonAndSuffixedJsonWithParameters) {
  for (const char* type : {"application/json", "application/json; charset=utf-8", "Application/JSON",
                           " application/json ;x=1", "application/vnd.api+json", "application/ld+JSON"}) {
    EXPECT_TRUE(is_json_media_type(type)) << type;
  }
  // jsonp and json-seq show the subtype must be json itself or end in +json, and text/x+json that
  // the type must be application.
  for (const char* type : {"", "text/plain", "text/json", "application/jsonp", "application/json-seq",
                           "application/xml", "json", "text/x+json", "+json", "application/"}) {
    EXPECT_FALSE(is_json_media_type(type)) << type;
  }
}

}  // namespace
}  // namespace labeld::service
