// The print dialog behind the print command: GTK's own print dialog (GtkPrintUnixDialog), and a
// GtkPrintJob with the PDF as its source for a printer that takes PDF, or with the pages drawn as
// PostScript at the printer's resolution for one that does not (print_render.h). The pages chosen
// in the dialog are cut out of the document first (print_pages.h), so the job always prints all
// of its pages; copies, collation and the rest are the printer's.
#include <glib/gstdio.h>
#include <gtk/gtkunixprint.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bridge/bridge.h"
#include "bridge/print_pages.h"
#include "bridge/print_render.h"
#include "glib_ptr.h"
#include "helper_program.h"

namespace folvo::bridge {
namespace {

using Answer = std::function<void(Result<PrintOutcome>)>;

// One print from the dialog to the printer's answer; frees itself once answered.
struct PrintTask {
  PrintRequest request;
  Answer answered;
  std::string file;  // the temporary file the job reads, removed at the end
  GObjectPtr<GtkPrinter> printer;
  GObjectPtr<GtkPrintSettings> settings;
  GObjectPtr<GtkPageSetup> page_setup;

  void finish(Result<PrintOutcome> outcome) {
    if (!file.empty()) g_unlink(file.c_str());
    answered(std::move(outcome));
    delete this;
  }
};

std::vector<PageRange> chosen_pages(GtkPrintSettings* settings, int current_page) {
  std::vector<PageRange> ranges;
  switch (gtk_print_settings_get_print_pages(settings)) {
    case GTK_PRINT_PAGES_CURRENT:
      if (current_page >= 0) ranges.push_back({current_page, current_page});
      break;
    case GTK_PRINT_PAGES_RANGES: {
      gint count = 0;
      GtkPageRange* chosen = gtk_print_settings_get_page_ranges(settings, &count);
      for (gint i = 0; i < count; ++i) {
        if (chosen[i].start >= 0 && chosen[i].end >= chosen[i].start)
          ranges.push_back({chosen[i].start, chosen[i].end});
      }
      g_free(chosen);
      break;
    }
    default:
      break;
  }
  return ranges;
}

// Writes `bytes` to a new private temporary file; gives its path.
Result<std::string> write_temporary(std::string_view bytes) {
  g_autoptr(GError) error = nullptr;
  g_autofree char* path = nullptr;
  const int fd = g_file_open_tmp("folvo-print-XXXXXX.pdf", &path, &error);
  if (fd < 0) return Failure{std::string("the document could not be prepared for printing: ") + error->message};
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int number = errno;
      ::close(fd);
      g_unlink(path);
      return Failure{std::string("the document could not be prepared for printing: ") + std::strerror(number), number};
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0) {
    g_unlink(path);
    return Failure{"the document could not be prepared for printing"};
  }
  return std::string(path);
}

void on_sent(GtkPrintJob*, gpointer data, const GError* error) {
  auto* task = static_cast<PrintTask*>(data);
  if (error) {
    task->finish(Failure{std::string("the printer refused the document: ") + error->message});
    return;
  }
  task->finish(PrintOutcome::kPrinted);
}

// Gives the document to the printer: `document`, the pages chosen already.
void send_document(PrintTask* task, std::string_view document) {
  // The job prints every page of what it gets: the choice is in the document already.
  gtk_print_settings_set_print_pages(task->settings.get(), GTK_PRINT_PAGES_ALL);
  auto file = write_temporary(document);
  if (!file) {
    task->finish(std::move(file).failure());
    return;
  }
  task->file = std::move(file).value();
  const std::string title = task->request.title.empty() ? std::string("FolvoPDF") : task->request.title;
  GObjectPtr<GtkPrintJob> job(
      gtk_print_job_new(title.c_str(), task->printer.get(), task->settings.get(), task->page_setup.get()));
  g_autoptr(GError) error = nullptr;
  if (!gtk_print_job_set_source_file(job.get(), task->file.c_str(), &error)) {
    task->finish(Failure{std::string("the document could not be given to the printer: ") + error->message});
    return;
  }
  // The job holds itself until it has been sent.
  gtk_print_job_send(job.get(), on_sent, task, nullptr);
}

// What is prepared off the main thread: the pages chosen cut out, then, for a printer that takes
// no PDF, the pages drawn as PostScript at its resolution.
struct Preparation {
  PrintTask* task;
  std::vector<PageRange> ranges;
  int postscript_dpi = 0;  // 0: the printer takes the PDF itself
  Result<std::string> document{Failure{"the document was not prepared"}};
};

void prepare_in_thread(GTask* gtask, gpointer, gpointer data, GCancellable*) {
  auto* preparation = static_cast<Preparation*>(data);
  const std::string program = helper::program();
  std::string_view document = preparation->task->request.document;
  std::string cut;
  if (!preparation->ranges.empty()) {
    auto selected = select_pages_in_child(program, document, preparation->ranges);
    if (!selected) {
      preparation->document = std::move(selected).failure();
      return g_task_return_boolean(gtask, TRUE);
    }
    cut = std::move(selected).value();
    document = cut;
  }
  if (preparation->postscript_dpi > 0) {
    preparation->document = postscript_in_child(program, document, preparation->postscript_dpi);
  } else {
    preparation->document = std::string(document);
  }
  g_task_return_boolean(gtask, TRUE);
}

void on_prepared(GObject*, GAsyncResult* result, gpointer) {
  auto* preparation = static_cast<Preparation*>(g_task_get_task_data(G_TASK(result)));
  PrintTask* task = preparation->task;
  if (!preparation->document) {
    task->finish(std::move(preparation->document).failure());
    return;
  }
  send_document(task, *preparation->document);
}

// How the chosen printer takes the document: as PDF (0) or as PostScript drawn at the resolution
// given; a failure when it takes neither. GTK's file printer takes whatever it is given and
// writes it as it is, so its output format decides.
Result<int> postscript_resolution(GtkPrinter* printer, GtkPrintSettings* settings) {
  const char* format = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
  const std::string_view wanted = format ? format : "";
  const int dpi = std::clamp(gtk_print_settings_get_resolution(settings), 72, 2400);
  if (gtk_printer_is_virtual(printer) && !wanted.empty()) {
    if (wanted == "pdf") return 0;
    if (wanted == "ps") return dpi;
    return Failure{"the document can be printed to a file only as PDF or PostScript"};
  }
  if (gtk_printer_accepts_pdf(printer)) return 0;
  if (gtk_printer_accepts_ps(printer)) return dpi;
  return Failure{"the chosen printer takes neither PDF nor PostScript"};
}

void send(PrintTask* task) {
  auto dpi = postscript_resolution(task->printer.get(), task->settings.get());
  if (!dpi) {
    task->finish(std::move(dpi).failure());
    return;
  }
  auto ranges = chosen_pages(task->settings.get(), task->request.current_page);
  if (ranges.empty() && *dpi == 0) {
    send_document(task, task->request.document);
    return;
  }
  // Reading the document takes a while on a large one: the window keeps answering meanwhile.
  auto* preparation = new Preparation{task, std::move(ranges), *dpi};
  GObjectPtr<GTask> gtask(g_task_new(nullptr, nullptr, on_prepared, nullptr));
  g_task_set_task_data(gtask.get(), preparation, [](gpointer data) { delete static_cast<Preparation*>(data); });
  g_task_run_in_thread(gtask.get(), prepare_in_thread);
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* task = static_cast<PrintTask*>(data);
  auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  if (response != GTK_RESPONSE_OK) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
    task->finish(PrintOutcome::kCancelled);
    return;
  }
  GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(print_dialog);
  if (!printer) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
    task->finish(PrintOutcome::kCancelled);
    return;
  }
  task->printer = take_ref(printer);
  task->settings.reset(gtk_print_unix_dialog_get_settings(print_dialog));
  task->page_setup = take_ref(gtk_print_unix_dialog_get_page_setup(print_dialog));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  send(task);
}

class NativePrinting final : public PrintPresenter {
 public:
  explicit NativePrinting(const Bridge& bridge) : bridge_(bridge) {}

  // The dialog is modal and runs its own loop only while shown: this returns at once and the
  // answer comes through the "response" signal.
  void show(PrintRequest request, Answer answered) override {
    auto* task = new PrintTask{std::move(request), std::move(answered), {}, {}, {}, {}};
    GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, bridge_.dialog_parent());
    auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    if (task->request.current_page >= 0)
      gtk_print_unix_dialog_set_current_page(print_dialog, task->request.current_page);
    // The choices of the last print stay for the next, as the user made them.
    if (last_settings_) gtk_print_unix_dialog_set_settings(print_dialog, last_settings_.get());
    gtk_print_unix_dialog_set_embed_page_setup(print_dialog, FALSE);
    g_signal_connect(dialog, "response", G_CALLBACK(remember_settings), this);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), task);
    gtk_widget_show(dialog);
  }

  // Test-only: the settings the dialog starts with (the automation build's choice of printer).
  void start_with(GtkPrintSettings* settings) { last_settings_ = take_ref(settings); }

 private:
  static void remember_settings(GtkDialog* dialog, gint response, gpointer self) {
    if (response != GTK_RESPONSE_OK) return;
    auto* printing = static_cast<NativePrinting*>(self);
    printing->last_settings_.reset(gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dialog)));
  }

  const Bridge& bridge_;
  GObjectPtr<GtkPrintSettings> last_settings_;
};

}  // namespace

std::unique_ptr<PrintPresenter> native_printing(const Bridge& bridge, const std::string& settings_file) {
  auto printing = std::make_unique<NativePrinting>(bridge);
  if (!settings_file.empty()) {
    g_autoptr(GError) error = nullptr;
    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new_from_file(settings_file.c_str(), &error));
    if (settings) printing->start_with(settings.get());
  }
  return printing;
}

}  // namespace folvo::bridge
