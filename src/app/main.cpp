#include <cstdio>

int main() {
  std::puts("qvpsync");
  return 0;
}
