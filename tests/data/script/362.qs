# The test data's start-up script: it waits. Tests that run a script write their own over it.
start:
  yield
  goto start
