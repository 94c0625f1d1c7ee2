// Java's work for a test: steps run on the Java thread, checked as the
// test's own (the start and the test classes are in javastart.h).
#pragma once

#include <gtest/gtest.h>
#include "java/tests/javastart.h"

#include <jni.h>

#include "java/bjava.h"

namespace javatest {

// Runs steps(JNIEnv*) on the Java thread and returns when they are done;
// the browser's side serves what Java posts meanwhile.
template <typename Steps>
void OnJava(Steps steps) {
  ASSERT_TRUE(BJ_RunOnJava(
      [](JRIEnv* env, void* arg) { (*static_cast<Steps*>(arg))(static_cast<JNIEnv*>(jri_JNIEnv(env))); }, &steps));
}

}  // namespace javatest
