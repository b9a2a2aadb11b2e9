-- A model that fails: what it printed stays, the run stops with status 1
-- and one message on standard error.
print("before the error")
error("the conveyor is not defined")
print("never printed")
