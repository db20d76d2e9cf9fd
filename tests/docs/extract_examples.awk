# Takes the examples out of README.md (format=markdown) or the manual page (format=roff), one
# record a line, for run-document-tests.sh:
#
#   T <where>       a test begins: a fresh folder and a fresh shell
#   C <text>        a command (it begins a chunk: the commands and the output expected of them)
#   K <text>        the command's next line
#   E <text>        a line of output expected of the chunk ("(re)" at its end: a regular expression)
#   M <where> <text>  a message the document quotes: in the manual a marked one (below), in
#                     README.md a code span that begins with "Could not" or "mervik: "
#   Q <where> <text>  text in bold that looks like a message and is not marked as one (roff only)
#   X <where>: <why>  the document is not in the form below
#
# The forms, in README.md:
#   <!-- test NAME          begins a test; the lines up to "-->" are hidden lines in cram's form:
#   $ command                 "$ " a command, "> " its next line, any other line output expected
#   -->                       of the command before it
#   <!-- then               more hidden lines of the same test, up to "-->"
#   ```console              a session shown as it is, in the same form
#   ```sh                   commands, whose output, all of it, is the hidden text up to "-->",
#   <!-- output               which must follow the block's last fence at once
#   ...
#   -->
# In the manual page:
#   .\" test NAME           begins a test
#   .\"$ command            a hidden command; .\"> its next line; .\"| a line of output expected
#   .\" example             the next .nf block holds commands, one a line, as ```sh above
#   .\" output              the next .nf block is the output expected of the commands before it
#   .\" file NAME           the next .nf block is written into NAME in the test's folder
#   .\" message             the next line's bold text (.B, .BI, .BR; its first argument) is a
#                           message of the program
# A shell block that runs mervik outside these forms is refused: no example goes unchecked.

function where() { return FILENAME ":" FNR }
function refuse(why) { print "X " where() ": " why }

# A line that runs the program: "mervik" as a command, at the start or after a pipe or a list.
function runsProgram(line) { return line ~ /(^|[|&;({] *)mervik( |$)/ }

# What a reader of the rendered page sees and types for the escapes the page uses.
function unescape(text) {
  gsub(/\\-/, "-", text)
  gsub(/\\\(aq/, "'", text)
  gsub(/\\\(dq/, "\"", text)
  gsub(/\\\(ti/, "~", text)
  gsub(/\\\(lq/, "\"", text)
  gsub(/\\\(rq/, "\"", text)
  gsub(/\\&/, "", text)
  gsub(/\\ /, " ", text)
  gsub(/\\f[BIRP]/, "", text)
  gsub(/\\\(rs/, "\\", text)
  gsub(/\\e/, "\\", text)
  return text
}

# A hidden line of cram's form.
function hidden(line) {
  if (!inTest) {
    refuse("a test line outside a test")
    return
  }
  if (line ~ /^\$ /) {
    print "C " substr(line, 3)
    haveChunk = 1
  } else if (line ~ /^> /) {
    print "K " substr(line, 3)
  } else if (!haveChunk) {
    refuse("output expected before any command")
  } else {
    print "E " line
  }
}

# A shell block's commands: one chunk, whose output expected is that of all of them.
function commands(count, lines,    i, first) {
  if (!inTest) {
    refuse("an example outside a test")
    return
  }
  first = 1
  for (i = 1; i <= count; ++i) {
    print (first ? "C " : "K ") lines[i]
    first = 0
  }
  haveChunk = 1
}

function startTest() {
  inTest = 1
  haveChunk = 0
  print "T " where()
}

format == "markdown" {
  if (inComment) {
    if ($0 ~ /^-->[ \t]*$/) {
      inComment = 0
      next
    }
    if (commentKind == "output")
      print "E " $0
    else
      hidden($0)
    next
  }
  if (inFence) {
    if ($0 ~ /^```[ \t]*$/) {
      inFence = 0
      if (fenceKind == "sh") {
        shellOpen = 1
        shellLine = where()
      }
      next
    }
    if (fenceKind == "console")
      hidden($0)
    else if (fenceKind == "sh")
      block[++blockLines] = $0
    next
  }
  # A shell block is an example only when its expected output follows it at once.
  if (shellOpen) {
    shellOpen = 0
    if ($0 ~ /^<!-- output[ \t]*$/) {
      commands(blockLines, block)
      inComment = 1
      commentKind = "output"
      next
    }
    for (i = 1; i <= blockLines; ++i)
      if (runsProgram(block[i]))
        print "X " shellLine ": a shell block that runs mervik without <!-- output --> after it"
  }
  if ($0 ~ /^<!-- then[ \t]*$/) {
    if (!inTest)
      refuse("hidden lines outside a test")
    inComment = 1
    commentKind = "then"
    next
  }
  if ($0 ~ /^<!-- test( |$)/) {
    startTest()
    if ($0 !~ /-->[ \t]*$/) {
      inComment = 1
      commentKind = "test"
    }
    next
  }
  # Code spans that begin as the program's messages do are messages it quotes.
  line = $0
  while (match(line, /`(Could not|mervik: )[^`]*`/)) {
    print "M " where() " " substr(line, RSTART + 1, RLENGTH - 2)
    line = substr(line, RSTART + RLENGTH)
  }
  if ($0 ~ /^```/) {
    inFence = 1
    fenceKind = substr($0, 4)
    sub(/[ \t]+$/, "", fenceKind)
    blockLines = 0
    if (fenceKind == "console" && !inTest)
      refuse("a session outside a test")
  }
  next
}

# The manual page.
format == "roff" && inBlock {
  if ($0 ~ /^\.fi/) {
    inBlock = 0
    if (blockKind == "example")
      commands(blockLines, block)
    else if (blockKind == "file") {
      print "C cat > '" fileName "' <<'DOCUMENT_FILE_END'"
      for (i = 1; i <= blockLines; ++i)
        print "K " block[i]
      print "K DOCUMENT_FILE_END"
    } else if (blockKind == "output") {
      if (!haveChunk)
        refuse("output expected before any command")
      for (i = 1; i <= blockLines; ++i)
        print "E " block[i]
    } else {
      for (i = 1; i <= blockLines; ++i)
        if (runsProgram(block[i]))
          print "X " blockStart ": an example of mervik that no test runs (mark it .\\\" example)"
    }
    blockKind = ""
    next
  }
  block[++blockLines] = unescape($0)
  next
}

format == "roff" {
  if (messageNext) {
    messageNext = 0
    text = boldText($0)
    if (text == "")
      refuse("a message marker before a line with no bold text")
    else
      print "M " where() " " text
    next
  }
  if ($0 ~ /^\.\\" test( |$)/) { startTest(); next }
  if ($0 ~ /^\.\\"\$ /) { hidden(substr($0, 4)); next }
  if ($0 ~ /^\.\\"> /) { hidden(substr($0, 4)); next }
  if ($0 ~ /^\.\\"\|/) {
    line = substr($0, 5)
    if (!haveChunk)
      refuse("output expected before any command")
    else
      print "E " line
    next
  }
  if ($0 ~ /^\.\\" (example|output)[ \t]*$/) {
    blockKind = substr($0, 5)
    sub(/[ \t]+$/, "", blockKind)
    if (!inTest)
      refuse("an example outside a test")
    next
  }
  if ($0 ~ /^\.\\" file /) {
    blockKind = "file"
    fileName = substr($0, 10)
    if (!inTest)
      refuse("a file outside a test")
    next
  }
  if ($0 ~ /^\.\\" message[ \t]*$/) { messageNext = 1; next }
  if ($0 ~ /^\.nf/) {
    inBlock = 1
    blockLines = 0
    blockStart = where()
    next
  }
  text = boldText($0)
  if (text ~ /^(Could not|mervik: )/)
    print "Q " where() " " text
  next
}

# The first argument of a bold macro line (.B, .BI, .BR), as the reader sees it.
function boldText(line,    rest, text) {
  if (line !~ /^\.(B|BI|BR) /)
    return ""
  rest = substr(line, index(line, " ") + 1)
  if (rest ~ /^"/) {
    rest = substr(rest, 2)
    text = substr(rest, 1, index(rest, "\"") - 1)
  } else if (line ~ /^\.B /)
    text = rest
  else
    text = substr(rest, 1, index(rest " ", " ") - 1)
  return unescape(text)
}
