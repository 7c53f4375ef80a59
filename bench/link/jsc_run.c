// Runs a script file in WebKitGTK's JavaScriptCore, the engine of the program's web view, with
// print(text), now() and cpuNow() (wall and process CPU milliseconds) and scriptArgs.
#include <jsc/jsc.h>
#include <stdio.h>
#include <time.h>
// Flushes after each line, so output shows at once even if the script runs long.
static void print_cb(const char* s) {
  fputs(s, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}
// Monotonic wall time in milliseconds with a fraction: 2 s and 500,000 ns give 2000.5.
static double now_cb(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
// CPU time of the whole process, all threads, in milliseconds.
static double cpu_cb(void) {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
int main(int argc, char** argv) {
  gchar* code;
  gsize len;
  if (argc < 2 || !g_file_get_contents(argv[1], &code, &len, NULL)) {
    fprintf(stderr, "usage: jscrun FILE [ARGS]\n");
    return 2;
  }
  JSCContext* ctx = jsc_context_new();
  JSCValue* p =
      jsc_value_new_function(ctx, "print", G_CALLBACK(print_cb), NULL, NULL, G_TYPE_NONE, 1, G_TYPE_STRING);
  jsc_context_set_value(ctx, "print", p);
  JSCValue* n = jsc_value_new_function(ctx, "now", G_CALLBACK(now_cb), NULL, NULL, G_TYPE_DOUBLE, 0);
  jsc_context_set_value(ctx, "now", n);
  JSCValue* c = jsc_value_new_function(ctx, "cpuNow", G_CALLBACK(cpu_cb), NULL, NULL, G_TYPE_DOUBLE, 0);
  jsc_context_set_value(ctx, "cpuNow", c);
  // `scriptArgs` holds the arguments after the file name: argv[2] goes to index 0.
  JSCValue* args = jsc_value_new_array(ctx, G_TYPE_NONE);
  for (int i = 2; i < argc; i++) {
    JSCValue* s = jsc_value_new_string(ctx, argv[i]);
    jsc_value_object_set_property_at_index(args, i - 2, s);
  }
  jsc_context_set_value(ctx, "scriptArgs", args);
  JSCValue* r = jsc_context_evaluate_with_source_uri(ctx, code, len, argv[1], 1);
  JSCException* e = jsc_context_get_exception(ctx);
  // An uncaught exception is printed and the exit status is 1.
  if (e) {
    gchar* t = jsc_exception_report(e);
    fprintf(stderr, "%s\n", t);
    return 1;
  }
  (void)r;
  return 0;
}
