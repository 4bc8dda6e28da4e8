// pipe_reader.h: the reader thread. It sits above the dispatcher it feeds, so that the wire
// below stays free of what the lines mean.
#pragma once

// Thread body: every line to dispatch_line, in the order of arrival; at the end of the pipe
// (or its first failed read) the quit task is posted once.
void pipe_reader();
