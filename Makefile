# make demo: build and open the demonstration job; make test: build and run
# every test.  Both install what is missing first (Debian, as root).
.PHONY: all demo test clean
all:
	tools/setup.sh && tools/build.sh
demo:
	tools/demo.sh
test:
	tools/test.sh
clean:
	rm -rf build
