// The program's entry: the one application object, run by the layer.
#include "afxwin.h"

int main(int argc, char* argv[]) {
  std::unique_ptr<CWinApp> app = AfxCreateApplication();
  if (app == nullptr) return 1;
  return AfxWinMain(*app, argc, argv);
}
