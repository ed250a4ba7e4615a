#include "app.h"
#ifdef FOLVO_AUTOMATION
#include "automation.h"
#endif

int main(int argc, char** argv) {
#ifdef FOLVO_AUTOMATION
  folvo::automation::read_arguments(argc, argv);
#else
  (void)argc;
  (void)argv;
#endif
  folvo::run();
}
