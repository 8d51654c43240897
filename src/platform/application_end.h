#pragma once
// The one way a library says that the application must end now: it raises ApplicationEnd once
// the user has been told whatever there is to tell, and only the program's entry point catches
// it and ends the process with the code.

namespace orvalis::platform {

struct ApplicationEnd {
  int exitCode;
};

}  // namespace orvalis::platform
