// Evaluation entry points in an object of their own: layout's tests and its
// flow fuzzer define both and then never link these.
#include "docscript/lkint.h"

bool lk_PostScriptEvaluation(ViewContext* context, const char* text, LkEvalRequest* request, void* closure,
                             LkEvalDone done) {
  return lk::PostScriptEvaluation(context, text, request, closure, done);
}

char* lk_EvaluateEntity(ViewContext* context, const char* expression, int32_t length, uint32_t line) {
  return lk::EvaluateEntity(context, expression, length, line);
}
