// The body of the server program: sets up the application and the console, reads the command
// line, prints the banner and the status lines, starts the server and runs the event loop until
// a console control event ends it. Returns the exit code.
#pragma once

namespace Distribution {

int serverMain(int argc, char** argv);

}  // namespace Distribution
