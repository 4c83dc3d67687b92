#include "service/app.hpp"

int main() { return labeld::service::run_service(); }
