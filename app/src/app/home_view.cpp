#include "app/home_view.h"

#include "core/views/brand_loading.h"

namespace ostrel {

HomeView::HomeView(QWidget *parent)
    : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("root"));
    addWidget(new BrandLoading(std::nullopt, {}, this));
}

} // namespace ostrel
